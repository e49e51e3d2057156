#include "platform/linux/wayland/WaylandConnection.h"
#include "platform/posix/WriteAll.h"
#include "platform/qt/QtExecutor.h" // breach
