#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Broadcast.h"
#include "platform/RunningCopies.h"

namespace nocturo::platform {

// The running copies of the application for this user, and the notifications between them, on the
// Linux desktop. The registry is a folder of the user's runtime directory that only the user can
// enter: an enrolled copy listens there on "<pid>.sock", and "turn.lock" (an exclusive file lock)
// makes starting copies decide one at a time. A connection is answered with one line,
// "nocturo <build>", after which the caller may send one request line: "quit" or "post <name>".
// Peers of another user are refused on both ends. Needs the Qt event loop on the main thread.
class LocalCopies final : public RunningCopies, public Broadcast {
public:
    struct Options {
        std::string applicationId = "dev.umbervale.nocturo";
        std::string build;
        std::string directory; // empty: "copies" inside CallbackSocket::directory()
        std::function<void()> onTerminateRequest; // "quit" from another copy
    };

    // Makes the registry folder when missing; applicationId() says whether it is usable.
    explicit LocalCopies(Options options);
    ~LocalCopies() override;
    LocalCopies(const LocalCopies&) = delete;
    LocalCopies& operator=(const LocalCopies&) = delete;

    std::optional<std::string> applicationId() const override;
    int processId() const override;
    std::optional<std::string> location() const override;
    std::optional<std::string> buildText() const override;
    std::vector<std::shared_ptr<RunningApplication>> others() override;
    std::shared_ptr<void> tryTakeTurn() override;
    bool enroll() override;

    void post(const std::string& name) override;
    Token observe(const std::string& name, std::function<void()> handler) override;

    // Names travel as one line: printable ASCII without spaces, at most this long.
    static constexpr std::size_t maxNameBytes = 200;
    static bool acceptsName(const std::string& name);

    // What a request line asks for: "quit", or "post <name>" with an accepted name. Nothing otherwise.
    struct Request {
        enum Kind { quit, post };
        Kind kind = quit;
        std::string name;
        bool operator==(const Request&) const = default;
    };
    static std::optional<Request> parseRequest(std::string_view line);
    // The build a greeting line announces (nothing inside when it names none); nothing when the line is
    // not a greeting.
    static std::optional<std::optional<std::string>> parseGreeting(std::string_view line);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace nocturo::platform
