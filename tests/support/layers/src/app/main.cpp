#include <QApplication>

#include "desktop/DesktopPip.h"
#include "platform/linux/LibsecretStore.h"
#include "platform/posix/FileDefaults.h"
#include "shell/TrayStatusItem.h"
