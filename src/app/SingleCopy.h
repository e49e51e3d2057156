#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "async/Task.h"
#include "platform/Broadcast.h"
#include "platform/RunningCopies.h"

namespace nocturo {

// Keeps one copy of the application running for the user, the newest one. Decided once at launch.
struct SingleCopy {
    SingleCopy() = delete;

    // Posted by a copy that leaves in favour of the one that stays.
    static constexpr const char* reveal = "dev.umbervale.mac.reveal";
    // How long older copies get to quit politely before they are forced.
    static constexpr double quitWait = 5;
    static constexpr double quitStep = 0.1;
    // How long a starting copy waits for its turn while another one decides; then it decides anyway.
    static constexpr double turnWait = 10;

    // One copy of the application: where its program lives and the build it announces.
    struct Copy {
        std::optional<std::string> url;
        std::int64_t build = 0;

        Copy() = default;
        Copy(std::optional<std::string> url, const std::optional<std::string>& buildText);
        friend bool operator==(const Copy&, const Copy&) = default;
    };

    // A whole decimal number ("+"/"-" then digits, within 64 bits); anything else is build 0.
    static std::int64_t parseBuild(std::string_view text);

    enum class Action {
        stayAndQuitOlder, // rows 1 and 2: quit the older copies (none in row 1) and go on
        revealAndLeave, // rows 3 and 4
    };
    struct Decision {
        Action action;
        int row;
        friend bool operator==(const Decision&, const Decision&) = default;
    };
    // The first row that applies. This platform has no shared applications folder and nothing to install
    // into, so no copy wins by its place: the newest copy stays, and of two copies of one build the one
    // already running stays.
    static Decision decide(const Copy& self, const std::vector<Copy>& others);

    struct Environment {
        platform::RunningCopies& copies;
        platform::Broadcast& broadcast;
        // Asks the application to quit (the normal way, on a later turn).
        std::function<void()> terminate;
    };
    // True when this process is leaving; the launch then stops. A copy that stays registers itself
    // before it lets the next starting copy decide; one that leaves never registers.
    static async::Task<bool> settle(Environment environment);

    // Asks each copy to quit, waits up to quitWait seconds while the loop keeps running, then forces
    // those still there.
    static async::Task<void> quit(std::vector<std::shared_ptr<platform::RunningApplication>> copies);

    // Runs `handler` on the main thread each time another copy posts `reveal`; keep the token.
    static platform::Broadcast::Token listen(platform::Broadcast& broadcast, std::function<void()> handler);
};

} // namespace nocturo
