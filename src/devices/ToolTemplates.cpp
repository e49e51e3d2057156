#include "devices/ToolTemplates.h"

#include "account/BuildSettings.h"
#include "devices/LocalTools.h"
#include "devices/ToolSetup.h"

namespace nocturo {

namespace {

using base::Json;

Json commandEntry(const std::string& command)
{
    return Json { { "type", "command" }, { "command", command }, { "timeout", 3 } };
}

Json hookGroup(const std::string& command)
{
    return Json { { "hooks", Json::array({ commandEntry(command) }) } };
}

std::string joinLines(std::initializer_list<std::string> lines, bool finalLineFeed)
{
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) {
            text += '\n';
        }
        text += line;
    }
    return finalLineFeed ? text + '\n' : text;
}

// The key is a checked device key (letters, digits, "_" and "-" only) and the API endpoint is a build
// setting checked to be "https://" and a host name, so neither can leave the quotes it sits in.
// Every user of the computer can list the arguments of every process, and a tool runs a hook as
// `sh -c "<command>"`, so no command text may hold the key: curl reads the Authorization header from
// its standard input, fed by the shell's built-in printf from a variable (Claude Code passes its "env")
// or from the script file itself (Cline), or found again in the hooks file that carries the key beside
// the command (Antigravity and Cursor have no variables of their own to offer).

// The start of a pipeline that hands curl the bearer header of `quotedKey` (already shell-quoted).
std::string withHeader(const std::string& quotedKey)
{
    return R"(printf 'Authorization: Bearer %s\n' )" + quotedKey + " | ";
}

// The same, with the key read from the tool's hooks file at `relative` to the home folder: its first
// device key, which is also the one a scan reports and a swap replaces.
std::string withHeaderFromFile(std::string_view relative)
{
    const DeviceKey& pattern = LocalTools::keyPattern();
    return "grep -oE '" + pattern.vendor() + "_live_[a-z2-7]{" + std::to_string(DeviceKey::prefixLength)
        + "}_[A-Za-z0-9_-]{" + std::to_string(DeviceKey::secretLength) + "}' \"$HOME/" + std::string(relative)
        + "\" | head -n 1 | sed 's/^/Authorization: Bearer /' | ";
}

std::string_view locationOf(std::string_view client)
{
    for (const auto& location : LocalTools::locations) {
        if (location.client == client) {
            return location.path;
        }
    }
    return {};
}

struct Texts {
    std::string api;
    std::string key;
    std::string web;
    std::string bearer; // for the Cline dispatcher, which holds the key in its own text

    Json claude() const
    {
        const std::string fromEnvironment = withHeader(R"("$DUSKWARD_KEY")");
        const std::string gate = fromEnvironment + "curl -s --max-time 2 -H @- " + api
            + R"(/v1/gate | grep -xE '\{"decision":"block","reason":"[^"\\]{1,255}"\}' || true)";
        const std::string stop = fromEnvironment + "curl -s --max-time 2 -o /dev/null -H @- \"" + api
            + "/v1/hook?event=stop\" || true";
        const std::string status = fromEnvironment + "curl -s --max-time 1 -H @- " + api
            + R"(/v1/statusline | head -c 200 | tr -d '\000-\037\177')";
        Json env = {
            { "CLAUDE_CODE_ENABLE_TELEMETRY", "1" },
            { "OTEL_METRICS_EXPORTER", "otlp" },
            { "OTEL_LOGS_EXPORTER", "none" },
            { "OTEL_EXPORTER_OTLP_PROTOCOL", "http/json" },
            { "OTEL_EXPORTER_OTLP_METRICS_ENDPOINT", api + "/v1/otlp/v1/metrics" },
            { "OTEL_EXPORTER_OTLP_METRICS_HEADERS", "Authorization=Bearer " + key },
            { "OTEL_METRICS_INCLUDE_SESSION_ID", "false" },
            { "OTEL_METRICS_INCLUDE_ACCOUNT_UUID", "false" },
            { "OTEL_METRIC_EXPORT_INTERVAL", "60000" },
            { "DUSKWARD_KEY", key },
        };
        Json hooks = {
            { "UserPromptSubmit", Json::array({ hookGroup(gate) }) },
            { "Stop", Json::array({ hookGroup(stop) }) },
        };
        Json statusLine = { { "type", "command" }, { "command", status } };
        return Json { { "env", env }, { "hooks", hooks }, { "statusLine", statusLine } };
    }

    std::string codex() const
    {
        return joinLines(
            {
                "[otel]",
                "log_user_prompt = false",
                R"(exporter = "none")",
                R"(metrics_exporter = { otlp-http = { endpoint = ")" + api
                    + R"(/v1/otlp/v1/metrics", protocol = "json", headers = { "Authorization" = "Bearer )"
                    + key + R"(" } } })",
            },
            false);
    }

    std::string hook(std::string_view event) const
    {
        return "\"" + api + "/v1/hook?event=" + std::string(event) + "\"";
    }

    // A hook entry of a tool that runs commands from a JSON hooks file: the key stands beside the
    // command, where the command finds it, and travels with the entry when the merge replaces it.
    Json keyed(Json entry) const
    {
        entry[std::string(ToolTemplates::keyMember)] = key;
        return entry;
    }

    Json antigravity() const
    {
        const std::string fromFile = withHeaderFromFile(locationOf("antigravity"));
        const std::string gate = fromFile + "curl -s --max-time 2 -H @- " + hook("pre")
            + R"( | grep -xE '\{"injectSteps":\[\{"errorMessage":\{"userMessage":"[^"\\]{1,255}"\}\}\],"terminationBehavior":"terminate"\}' || true)";
        const std::string stop
            = fromFile + "curl -s --max-time 2 -o /dev/null -H @- " + hook("stop") + " || true";
        Json ours = {
            { "PreInvocation", Json::array({ keyed(commandEntry(gate)) }) },
            { "Stop", Json::array({ keyed(commandEntry(stop)) }) },
        };
        return Json { { "duskward", ours } };
    }

    Json cursor() const
    {
        const std::string fromFile = withHeaderFromFile(locationOf("cursor"));
        const std::string gate = "{ cat >/dev/null; " + fromFile + "curl -s --max-time 2 -H @- " + hook("pre")
            + R"( | grep -xE '\{"continue":false,"user_message":"[^"\\]{1,255}"\}' || echo '{"continue":true}'; })";
        const std::string stop = "{ cat >/dev/null; " + fromFile + "curl -s --max-time 2 -o /dev/null -H @- "
            + hook("stop") + "; echo '{}'; }";
        Json hooks = {
            { "beforeSubmitPrompt", Json::array({ keyed(Json { { "command", gate } }) }) },
            { "stop", Json::array({ keyed(Json { { "command", stop } }) }) },
        };
        return Json { { "version", 1 }, { "hooks", hooks } };
    }

    Json cline() const
    {
        const std::string marker = "# Nocturo (" + web + "):";
        Json scripts = Json::object();
        scripts["duskward"] = joinLines(
            {
                "#!/bin/sh",
                marker + " one counts-only ping per Cline event. Cline sends this hook your",
                R"(# prompt on stdin; it is discarded here and never sent. Only "pre" (a new prompt) may print)",
                "# Cline's exact cancel shape, and only when Nocturo's curfew catch says so.",
                "cat >/dev/null",
                R"(case "$1" in)",
                "  pre) " + bearer + "curl -s --max-time 2 -H @- " + hook("pre")
                    + R"( | grep -xE '\{"cancel":true,"errorMessage":"[^"\\]{1,255}"\}' | head -n 1 | grep . || echo '{"cancel":false}' ;;)",
                "  step|stop) " + bearer + "curl -s --max-time 2 -o /dev/null -H @- " + hook("$1")
                    + R"(; echo '{"cancel":false}' ;;)",
                R"(  *) echo '{"cancel":false}' ;;)",
                "esac",
            },
            true);
        for (const auto& [event, argument] : ToolTemplates::clineEvents) {
            scripts[std::string(event)] = joinLines(
                {
                    "#!/bin/sh",
                    marker + " Cline's " + std::string(event) + " hook. Delete this file to stop it.",
                    R"(exec "$(dirname "$0")/duskward" )" + std::string(argument),
                },
                true);
        }
        return scripts;
    }
};

} // namespace

std::string ToolTemplates::marker()
{
    return "# Nocturo (" + BuildSettings::current().webHost() + "):";
}

base::Json ToolTemplates::setup(std::string_view client, const std::string& key)
{
    if (!LocalTools::keyPattern().isWholeKey(key)) {
        throw ToolSetup::Problem(ToolSetup::Problem::badSetup);
    }
    const BuildSettings& settings = BuildSettings::current();
    const Texts texts { settings.apiEndpoint, key, settings.webHost(), withHeader("'" + key + "'") };
    if (client == "claude") {
        return Json { { "settings", texts.claude() } };
    }
    if (client == "codex") {
        return Json { { "configToml", texts.codex() } };
    }
    if (client == "antigravity") {
        return Json { { "hooks", texts.antigravity() } };
    }
    if (client == "cursor") {
        return Json { { "hooks", texts.cursor() } };
    }
    if (client == "cline") {
        return Json { { "executables", texts.cline() } };
    }
    throw ToolSetup::Problem(ToolSetup::Problem::badSetup);
}

} // namespace nocturo
