#include <QApplication>

#include "desktop/DesktopPip.h"
#include "shell/TrayStatusItem.h"
#include "platform/linux/LibsecretStore.h"
#include "platform/posix/FileDefaults.h"
