#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/Json.h"

namespace nocturo {

// What this system writes into a coding tool's settings so that the tool reports to the service: every
// command reaches the API endpoint with the tool's device key and only counts; nothing the tool sees
// is ever sent.
struct ToolTemplates {
    struct ClineEvent {
        std::string_view event;
        std::string_view argument;
    };

    // Cline's hook events and the argument each passes to the dispatcher script.
    static constexpr std::array<ClineEvent, 7> clineEvents { {
        { "UserPromptSubmit", "pre" },
        { "PostToolUse", "step" },
        { "TaskComplete", "stop" },
        { "TaskCancel", "stop" },
        { "TaskError", "stop" },
        { "Notification", "stop" },
        { "SessionShutdown", "stop" },
    } };

    // The setup record of `client` around `key`: "settings" (claude), "configToml" (codex), "hooks"
    // (antigravity, cursor) or "executables" (cline). Throws ToolSetup::Problem (badSetup) for a key that
    // isn't one whole device key or an unknown client. Reads no file.
    static base::Json setup(std::string_view client, const std::string& key);

    // The member of an Antigravity or Cursor hook entry that holds the key beside its command.
    static constexpr std::string_view keyMember = "duskwardKey";

    // "# Nocturo (<web host>):", the mark of a text this system wrote.
    static std::string marker();

    ToolTemplates() = delete;
};

} // namespace nocturo
