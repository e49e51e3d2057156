#include <QWidget>

#include "companion/Companion.h" // breach
#include "platform/linux/Session.h"
#include "platform/linux/x11/XEmbedTrayIcon.h"
#include "platform/qt/QtScreens.h"
#include "ui/qt/HostingView.h"
