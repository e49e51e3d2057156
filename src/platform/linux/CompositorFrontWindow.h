#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace nocturo::platform {

// The window in front on a Wayland session, as the compositor itself tells it: native Wayland windows
// included, which Xwayland's window list never shows. On Plasma a small KWin script, loaded through
// KWin's scripting service, reports each activation and full-screen change; on GNOME Nocturo's own
// Shell extension reports them, and every mouse-down outside this application's windows too, once
// asked to. Reports come over the session bus and count only from the compositor's own connection.
// On Plasma it also asks whether KWin runs Nocturo's KWin effect, which ends full-screen effects at a
// click anywhere.
class CompositorFrontWindow final {
public:
    enum class Compositor { kwin, gnomeShell };
    struct Handlers {
        std::function<void()> activated; // another window became the active one
        std::function<void()> pressedElsewhere; // a left or right mouse-down outside our windows
    };

    // How long a KWin report lasts, in milliseconds.
    struct Timing {
        int renewMs = 10'000; // how long Nocturo holds the script's renewal before answering it
        int staleMs = 30'000; // a script heard from no more recently than this is not counted
        int answerMs = 5'000; // how long the shell's first report to a watch is waited for before guessing
        int checkMs = 20'000; // how often KWin is asked whether the script is still loaded
    };

    // The handlers run on the main thread.
    CompositorFrontWindow(Compositor compositor, Handlers handlers);
    CompositorFrontWindow(Compositor compositor, Handlers handlers, Timing timing);
    ~CompositorFrontWindow();
    CompositorFrontWindow(const CompositorFrontWindow&) = delete;
    CompositorFrontWindow& operator=(const CompositorFrontWindow&) = delete;

    // Whether the active window is an application's window covering its screen; nothing while the
    // compositor has not reported (not running, scripting refused, no extension, or not yet). On GNOME,
    // while the extension's first report to a watch just asked is on its way (for a few seconds at most):
    // true, so nothing that a full-screen window holds back goes ahead on a guess in that moment.
    std::optional<bool> fillsScreen() const;
    // Whether the compositor reports activations now (of native and X windows alike, never of ours).
    bool reportsActivations() const;

private:
    // Takes the compositor's reports on the session bus.
    struct Listener;
    std::unique_ptr<Listener> listener_;
};

} // namespace nocturo::platform
