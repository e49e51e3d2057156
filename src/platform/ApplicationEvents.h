#pragma once

namespace nocturo::platform {

// In-process notifications (async::NotificationCenter, no object) that the desktop layer posts
// when the user comes back to the application.
inline constexpr const char* applicationDidBecomeActive = "ApplicationDidBecomeActive";
inline constexpr const char* windowDidBecomeKey = "WindowDidBecomeKey";

} // namespace nocturo::platform
