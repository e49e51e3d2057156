/*
 * Checks the per-client records that ToolTemplates::setup builds from a device key. Malformed keys
 * and unknown clients are refused with ToolSetup::Problem, and the listed clients' records come
 * out the same on repeated calls. Every compared text is spelled out in full against the build's
 * API endpoint. The tests also pin where the key may appear: in variables, data fields or the
 * dispatcher script, but never inline in a hook or status-line command, which read it from the
 * environment or from their own hooks file.
 */
#include <gtest/gtest.h>

#include "account/BuildSettings.h"
#include "devices/ToolFixture.h"
#include "devices/ToolSetup.h"
#include "devices/ToolTemplates.h"

namespace nocturo {
namespace {

using base::Json;

// Built once for all tests, so every expected string below embeds the same full key.
const std::string key = test::deviceKey("abcdefgh2345");
const std::string api = BuildSettings::current().apiEndpoint;

TEST(ToolTemplatesTest, RefusesKeysAndClientsItDoesNotBuild)
{
    // Each entry breaks a good key one way: a trailing newline or space, a leading space, a cut to
    // 64 characters, or emptiness. Streaming bad into the failure names the case that was
    // accepted.
    for (const std::string& bad : { key + "\n", key + " ", " " + key, key.substr(0, 64), std::string("") }) {
        EXPECT_THROW(ToolTemplates::setup("claude", bad), ToolSetup::Problem) << bad;
    }
    EXPECT_THROW(ToolTemplates::setup("vim", key), ToolSetup::Problem);
    // Calling setup twice for each listed client and comparing the dumps shows the output depends
    // only on client and key.
    for (std::string_view client : ToolSetup::clients) {
        EXPECT_EQ(ToolTemplates::setup(client, key).dump(), ToolTemplates::setup(client, key).dump());
    }
}

TEST(ToolTemplatesTest, ClaudeCarriesTheKeyOnlyInItsVariables)
{
    const auto settings = ToolTemplates::setup("claude", key)["settings"];
    // The whole table: a wrong row can send logs, a session or an account id along with the counts.
    EXPECT_EQ(settings["env"],
        (Json {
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
        }));

    // The gate reads the key from $DUSKWARD_KEY and hands the header to curl on stdin through -H
    // @-, so the key never shows in the command text. grep -x lets through only a whole-line block
    // decision whose reason is 1 to 255 characters with no quote or backslash; "|| true" makes any
    // other reply, timeout or curl failure exit zero.
    const std::string gate = settings["hooks"]["UserPromptSubmit"][0]["hooks"][0]["command"];
    EXPECT_EQ(gate,
        "printf 'Authorization: Bearer %s\\n' \"$DUSKWARD_KEY\" | curl -s --max-time 2 -H @- " + api
            + R"(/v1/gate | grep -xE '\{"decision":"block","reason":"[^"\\]{1,255}"\}' || true)");
    EXPECT_EQ(settings["hooks"]["Stop"][0]["hooks"][0]["timeout"], 3);
    // The status line limits curl to 1 second, cuts the reply to 200 bytes and deletes control
    // characters (octal 000 to 037 and 177).
    EXPECT_EQ(settings["statusLine"]["command"],
        "printf 'Authorization: Bearer %s\\n' \"$DUSKWARD_KEY\" | curl -s --max-time 1 -H @- " + api
            + R"(/v1/statusline | head -c 200 | tr -d '\000-\037\177')");
    EXPECT_FALSE(settings["statusLine"].contains("timeout"));
    // Searching the dumped text proves the literal key sits only in env, not in any hook or the
    // status line.
    EXPECT_EQ(settings["hooks"].dump().find(key), std::string::npos);
    EXPECT_EQ(settings["statusLine"].dump().find(key), std::string::npos);
}

TEST(ToolTemplatesTest, CodexCursorAndAntigravityTexts)
{
    // The codex text is one TOML [otel] table: prompt logging off, log export off, and metrics
    // over OTLP HTTP with JSON, with the key in an Authorization header inside the table.
    const std::string toml = ToolTemplates::setup("codex", key)["configToml"];
    EXPECT_EQ(toml,
        "[otel]\nlog_user_prompt = false\nexporter = \"none\"\nmetrics_exporter = { otlp-http = { endpoint = "
        "\"" + api
            + "/v1/otlp/v1/metrics\", protocol = \"json\", headers = { \"Authorization\" = \"Bearer " + key
            + "\" } } }");

    // Their commands find the key in their own hooks file, where it stands beside each command.
    const std::string fromFile = "grep -oE '" + BuildSettings::current().keyVendorPrefix
        + "_live_[a-z2-7]{12}_[A-Za-z0-9_-]{43}' \"$HOME/";
    const std::string toCurl = "\" | head -n 1 | sed 's/^/Authorization: Bearer /' | curl -s --max-time 2 ";
    // The cursor stop command drains its stdin with cat, posts the event while discarding the
    // reply, then prints {}. The key stands in a duskwardKey field beside the command, which is
    // what its grep finds.
    const auto cursor = ToolTemplates::setup("cursor", key)["hooks"];
    EXPECT_EQ(cursor["version"], 1);
    EXPECT_EQ(cursor["hooks"]["stop"][0],
        (Json { { "command",
                    "{ cat >/dev/null; " + fromFile + ".cursor/hooks.json" + toCurl + "-o /dev/null -H @- \""
                        + api + "/v1/hook?event=stop\"; echo '{}'; }" },
            { "duskwardKey", key } }));

    const auto antigravity = ToolTemplates::setup("antigravity", key)["hooks"];
    // Exactly one top-level group, "duskward", holds every antigravity event.
    ASSERT_EQ(antigravity.size(), 1u);
    EXPECT_EQ(antigravity["duskward"]["Stop"][0]["command"],
        fromFile + ".gemini/config/hooks.json" + toCurl + "-o /dev/null -H @- \"" + api
            + "/v1/hook?event=stop\" || true");
    EXPECT_EQ(antigravity["duskward"]["PreInvocation"][0]["type"], "command");
    EXPECT_EQ(antigravity["duskward"]["PreInvocation"][0]["duskwardKey"], key);
    // For both records, the first command of every event must not contain the literal key; the
    // stream names the failing event.
    for (const Json& events : { cursor["hooks"], antigravity["duskward"] }) {
        for (const auto& [event, entries] : events.items()) {
            EXPECT_EQ(entries[0]["command"].get<std::string>().find(key), std::string::npos) << event;
        }
    }
}

TEST(ToolTemplatesTest, ClineHasADispatcherAndOneWrapperPerEvent)
{
    const auto scripts = ToolTemplates::setup("cline", key)["executables"];
    // Eight executables: the "duskward" dispatcher plus one wrapper for each of the seven events
    // below.
    ASSERT_EQ(scripts.size(), 8u);
    for (const auto& [name, text] : scripts.items()) {
        const std::string script = text;
        // rfind at position 0 is a prefix test. Each script ends in exactly one newline, carries a
        // line that starts with the marker, and mentions the domain.
        EXPECT_EQ(script.rfind("#!/bin/sh\n", 0), 0u) << name;
        EXPECT_EQ(script.back(), '\n');
        EXPECT_NE(script[script.size() - 2], '\n');
        EXPECT_NE(script.find("\n" + ToolTemplates::marker() + " "), std::string::npos) << name;
        EXPECT_TRUE(ToolSetup::mentionsOurDomain(script));
    }
    // One wrapper per event, each passing its own argument: a wrong one makes a prompt count as a stop.
    const std::pair<const char*, const char*> events[] = { { "UserPromptSubmit", "pre" },
        { "PostToolUse", "step" }, { "TaskComplete", "stop" }, { "TaskCancel", "stop" },
        { "TaskError", "stop" }, { "Notification", "stop" }, { "SessionShutdown", "stop" } };
    // clineEvents must list the same events in the same order, since entry i is compared against
    // row i.
    ASSERT_EQ(ToolTemplates::clineEvents.size(), std::size(events));
    for (std::size_t i = 0; i < std::size(events); ++i) {
        const auto [event, argument] = events[i];
        EXPECT_EQ(ToolTemplates::clineEvents[i].event, event);
        EXPECT_EQ(ToolTemplates::clineEvents[i].argument, argument);
        // A wrapper only execs the dispatcher from its own directory with the event's argument, so
        // the key lives in the dispatcher alone.
        EXPECT_EQ(scripts[event],
            "#!/bin/sh\n" + ToolTemplates::marker() + " Cline's " + event
                + " hook. Delete this file to stop it.\nexec \"$(dirname \"$0\")/duskward\" " + argument
                + "\n");
    }
    const std::string dispatcher = scripts["duskward"];
    // Unlike the other clients, the dispatcher's step|stop case embeds the key single-quoted in
    // the script. It posts event=$1 and answers {"cancel":false}. The newline count pins the
    // script at ten lines.
    EXPECT_NE(dispatcher.find("\n  step|stop) printf 'Authorization: Bearer %s\\n' '" + key
                  + "' | curl -s --max-time 2 -o /dev/null -H @- \"" + api
                  + "/v1/hook?event=$1\"; echo '{\"cancel\":false}' ;;\n"),
        std::string::npos);
    EXPECT_EQ(std::count(dispatcher.begin(), dispatcher.end(), '\n'), 10);
}

} // namespace
} // namespace nocturo
