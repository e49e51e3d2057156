#pragma once

namespace nocturo::platform {

// In-process notifications (async::NotificationCenter, no object) that the desktop layer posts
// when the user comes back to the application, and when they turn away from it.
inline constexpr const char* applicationDidBecomeActive = "ApplicationDidBecomeActive";
inline constexpr const char* windowDidBecomeKey = "WindowDidBecomeKey";
inline constexpr const char* applicationDidResignActive = "ApplicationDidResignActive";
inline constexpr const char* windowDidResignKey = "WindowDidResignKey";

} // namespace nocturo::platform
