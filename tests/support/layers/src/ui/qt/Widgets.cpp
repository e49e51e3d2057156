#include <QWidget>

#include "platform/qt/QtScreens.h" // breach
#include "shell/PanelWindow.h" // breach
#include "ui/View.h"
