#include <QWidget>

#include "ui/View.h"
#include "shell/PanelWindow.h" // breach
#include "platform/qt/QtScreens.h" // breach
