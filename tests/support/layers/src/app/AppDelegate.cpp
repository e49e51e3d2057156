#include <QTimer> // breach

#include "app/AppDelegate.h"
