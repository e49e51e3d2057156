#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace nocturo::platform {

// The window in front on a Plasma Wayland session, as KWin itself tells it: native Wayland windows
// included, which Xwayland's window list never shows. A small KWin script, loaded through KWin's
// scripting service, reports each activation and full-screen change back to this process over the
// session bus; reports from anyone but KWin are refused.
class KWinFrontWindow final {
public:
    // `activated` runs on the main thread whenever another window becomes the active one.
    explicit KWinFrontWindow(std::function<void()> activated);
    ~KWinFrontWindow();
    KWinFrontWindow(const KWinFrontWindow&) = delete;
    KWinFrontWindow& operator=(const KWinFrontWindow&) = delete;

    // Whether the active window is an application's window covering its screen; nothing until KWin
    // has reported (no KWin, scripting refused, or not yet).
    std::optional<bool> fillsScreen() const;

private:
    struct K;
    std::unique_ptr<K> k_;
};

} // namespace nocturo::platform
