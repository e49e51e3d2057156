#pragma once

class QWidget;

namespace nocturo::platform {

// Activates `window`. One that bypasses the window manager is activated at the X server's present time
// (see the source for why); any other, or any window outside X, as Qt activates it.
void activateAtServerTime(QWidget* window);

} // namespace nocturo::platform
