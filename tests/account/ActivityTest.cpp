/*
 * Checks that Activity::decode turns a JSON record into fields and nested token data, and that
 * TokenSummary::observed decides from its sources alone. The record helper supplies every required
 * key, so each case changes one thing. Bad types or shapes must reject the whole record, while
 * unknown keys, a missing or null tokens key and unfamiliar stage names must still decode.
 */
#include <gtest/gtest.h>

#include <string>

#include "account/Activity.h"

namespace nocturo {
namespace {

// The base record ends right after "enabled": true, so any extra fields must begin with a comma;
// passing an empty string gives a complete record with no tokens key.
std::string record(const std::string& fields)
{
    return R"({"minutes": 90.5, "limit": 120, "stage": "pet", "clients": [{"client": "claude", "active": true}],
        "enabled": true)"
        + fields + "}";
}

TEST(ActivityTest, DecodesARecord)
{
    // The trailing "other" key is unknown, and decoding still succeeds, so unknown top-level keys
    // are ignored rather than refused.
    auto activity = Activity::decode(record(R"(, "tokens": {"enabled": true, "total": 1200,
        "sources": [{"enabled": true, "checked": 5, "status": "ready", "warnings": 2}]}, "other": 1)"));
    ASSERT_TRUE(activity);
    EXPECT_EQ(activity->minutes, 90.5);
    EXPECT_EQ(activity->limit, 120);
    EXPECT_EQ(activity->stage, "pet");
    ASSERT_EQ(activity->clients.size(), 1u);
    EXPECT_EQ(activity->clients[0].client, "claude");
    EXPECT_TRUE(activity->clients[0].active);
    EXPECT_TRUE(activity->enabled);
    ASSERT_TRUE(activity->tokens);
    EXPECT_EQ(activity->tokens->total, 1200);
    ASSERT_EQ(activity->tokens->sources.size(), 1u);
    EXPECT_EQ(activity->tokens->sources[0].checked, 5);
    EXPECT_EQ(activity->tokens->sources[0].warnings, 2);
}

TEST(ActivityTest, DecodingIsStrictAboutShapeOnly)
{
    struct Case {
        const char* name;
        std::string body;
        bool decodes;
    };
    // Integer fields accept whole-valued numbers (90.0 passes) but refuse fractions (90.5 fails).
    // A tokens object without sources is refused, and each client entry needs its active flag.
    const Case cases[] = {
        { "no tokens key", record(""), true },
        { "null tokens", record(R"(, "tokens": null)"), true },
        { "unknown stage kept", record("").replace(record("").find("\"pet\""), 5, "\"ghost\""), true },
        { "empty clients", R"({"minutes": 1, "limit": 2, "stage": "pet", "clients": [], "enabled": false})",
            true },
        { "whole-valued limit",
            R"({"minutes": 1, "limit": 90.0, "stage": "pet", "clients": [], "enabled": true})", true },
        { "fractional limit",
            R"({"minutes": 1, "limit": 90.5, "stage": "pet", "clients": [], "enabled": true})", false },
        { "minutes as text",
            R"({"minutes": "1", "limit": 2, "stage": "pet", "clients": [], "enabled": true})", false },
        { "clients not an array",
            R"({"minutes": 1, "limit": 2, "stage": "pet", "clients": {}, "enabled": true})", false },
        { "missing enabled", R"({"minutes": 1, "limit": 2, "stage": "pet", "clients": []})", false },
        { "reporter without active",
            R"({"minutes": 1, "limit": 2, "stage": "pet", "clients": [{"client": "x"}], "enabled": true})",
            false },
        { "malformed tokens", record(R"(, "tokens": {"enabled": true, "total": 1})"), false },
        { "tokens not an object", record(R"(, "tokens": 5)"), false },
        { "fractional warnings",
            record(
                R"(, "tokens": {"enabled": true, "total": 1, "sources": [{"enabled": true, "status": "ready", "warnings": 0.5}]})"),
            false },
        { "checked as text",
            record(
                R"(, "tokens": {"enabled": true, "total": 1, "sources": [{"enabled": true, "checked": "now", "status": "ready", "warnings": 0}]})"),
            false },
        { "not an object", "[1]", false },
        { "not json", "minutes", false },
    };
    // Streaming the case name means a failure report says which row broke.
    for (const Case& c : cases)
        EXPECT_EQ(Activity::decode(c.body).has_value(), c.decodes) << c.name;
    // This looks up the table by position; cases[2] must stay the "unknown stage kept" row, and
    // the unrecognised stage text is kept exactly as given.
    EXPECT_EQ(Activity::decode(cases[2].body)->stage, "ghost");
}

TEST(ActivityTest, ObservedNeedsAnEnabledCheckedAvailableSource)
{
    using Source = TokenSummary::Source;
    struct Case {
        const char* name;
        std::vector<Source> sources;
        bool observed;
    };
    // A source counts when it is enabled, has a checked value (zero counts) and has a status that
    // is not exactly "unavailable"; warnings play no part, and one qualifying source anywhere in
    // the list is enough.
    const Case cases[] = {
        { "no sources", {}, false },
        { "checked missing", { { true, std::nullopt, "ready", 0 } }, false },
        { "checked zero", { { true, 0.0, "ready", 0 } }, true },
        { "unavailable", { { true, 5.0, "unavailable", 0 } }, false },
        { "disabled ready does not help", { { true, 5.0, "unavailable", 0 }, { false, 5.0, "ready", 0 } },
            false },
        { "status compared exactly", { { true, 5.0, "Unavailable", 3 } }, true },
        { "a later source qualifies", { { true, std::nullopt, "ready", 0 }, { true, 1.0, "stale", 0 } },
            true },
    };
    for (const Case& c : cases) {
        // The summary's own flag and total are not consulted.
        TokenSummary summary { false, 0, c.sources };
        EXPECT_EQ(summary.observed(), c.observed) << c.name;
    }
}

} // namespace
} // namespace nocturo
