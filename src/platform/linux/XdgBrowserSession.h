#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/BrowserSession.h"

namespace nocturo::platform {

// A browser sign-in on the Linux desktop: the page opens in the user's default browser through
// xdg-open, and the callback comes back through the desktop entry for the callback scheme, whose
// forwarder writes it to CallbackSocket. The socket exists only from start() until the session ends.
// Needs the Qt event loop on the main thread.
class XdgBrowserSession final : public BrowserSession {
public:
    // Hands the page to a browser; false when nothing could be started.
    using Opener = std::function<bool(const std::string& url)>;

    struct Options {
        Opener opener; // empty: openWithXdgOpen
        std::string directory; // empty: CallbackSocket::directory()
    };

    XdgBrowserSession(
        std::string url, std::string callbackScheme, Completion completion, Options options = {});
    ~XdgBrowserSession() override;

    XdgBrowserSession(const XdgBrowserSession&) = delete;
    XdgBrowserSession& operator=(const XdgBrowserSession&) = delete;

    bool start() override;
    void cancel() override;

    static BrowserSessionFactory factory(Options options = {});
    // Runs "xdg-open <url>" detached, from an argument vector (no shell), its output discarded.
    static bool openWithXdgOpen(const std::string& url);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace nocturo::platform
