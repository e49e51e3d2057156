#pragma once

#include "async/NotificationCenter.h"

class QGuiApplication;

namespace nocturo::platform {

// Posts the application's activity and key-window events (platform/ApplicationEvents.h) on `center`
// for as long as `application` lives: becoming active or inactive, a window taking the focus, and the
// key window losing it, to another window or by being hidden.
void forwardApplicationEvents(QGuiApplication& application, async::NotificationCenter& center);

} // namespace nocturo::platform
