#pragma once

#include "async/NotificationCenter.h"

class QGuiApplication;

namespace nocturo::platform {

// Posts applicationDidBecomeActive and windowDidBecomeKey (platform/ApplicationEvents.h) on `center`
// whenever the application becomes active or one of its windows takes the focus, for as long as
// `application` lives.
void forwardApplicationEvents(QGuiApplication& application, async::NotificationCenter& center);

} // namespace nocturo::platform
