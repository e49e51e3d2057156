#pragma once

#include <functional>

class QWidget;

namespace nocturo::platform {

// Activates `window`. One that bypasses the window manager is activated at the X server's present time
// (see the source for why); any other, or any window outside X, as Qt activates it.
void activateAtServerTime(QWidget* window);

// Calls `then` once, when the X server gives `window` the keyboard focus; outside X at once. Qt's own word
// comes too early and goes too soon: it calls a managed window active as soon as it asks the window
// manager for it, and inactive again a moment after another of its windows lost the focus, before the
// window manager has handed the focus over.
void whenFocusArrives(QWidget* window, std::function<void()> then);

} // namespace nocturo::platform
