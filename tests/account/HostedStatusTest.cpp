/*
 * Checks HostedStatus::decode on the service's status reply and Activity::fromHosted, which turns
 * a decoded status into the day record. goodStatus gives a reply with every field set, with
 * applies one change to a copy and serializes it, and refused reports whether decoding threw
 * AccountError::unsupported. The tests first read every field back, then walk accepted edge values
 * and refused ones. A single bad field or list element refuses the whole reply. They then try
 * numbers with no finite or whole form, and finally the rounding and deduplication done when
 * building the day record.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "account/AccountError.h"
#include "account/Activity.h"
#include "account/HostedStatus.h"
#include "base/Json.h"

namespace nocturo {
namespace {

using base::Json;

// A complete reply; the optional curfewMin and breakdown are set here so their decoding is
// exercised too.
Json goodStatus()
{
    return Json::parse(R"({
        "v": 1, "day": "2026-03-01", "timezone": "Europe/Berlin", "stage": "sleepy",
        "minutes": 95.5, "limit": 120, "curfewMin": 1380, "pastCurfew": false,
        "tokens": 125000, "prompts": 14, "prs": 2, "commits": 9,
        "clients": ["claude", "codex"],
        "breakdown": [{"client": "claude", "tokens": 100000}, {"client": "codex", "tokens": 25000}],
        "passMinutesLeft": 30, "updatedAt": 1772380800.25
    })");
}

std::string with(const std::function<void(Json&)>& change)
{
    Json status = goodStatus();
    change(status);
    return status.dump();
}

// Returns true on refusal and flags a failure when the error is of another kind; other exceptions
// fail the test.
bool refused(const std::string& body)
{
    try {
        HostedStatus::decode(body);
        return false;
    } catch (const AccountError& error) {
        EXPECT_EQ(error, AccountError::unsupported);
        return true;
    }
}

TEST(HostedStatusTest, DecodesEveryField)
{
    HostedStatus status = HostedStatus::decode(goodStatus().dump());
    EXPECT_EQ(status.v, 1);
    EXPECT_EQ(status.day, "2026-03-01");
    EXPECT_EQ(status.timezone, "Europe/Berlin");
    EXPECT_EQ(status.stage, "sleepy");
    EXPECT_EQ(status.minutes, 95.5);
    EXPECT_EQ(status.limit, 120);
    EXPECT_EQ(status.curfewMin, 1380);
    EXPECT_FALSE(status.pastCurfew);
    EXPECT_EQ(status.tokens, 125000);
    EXPECT_EQ(status.prompts, 14);
    EXPECT_EQ(status.prs, 2);
    EXPECT_EQ(status.commits, 9);
    EXPECT_EQ(status.clients, (std::vector<std::string> { "claude", "codex" }));
    ASSERT_TRUE(status.breakdown);
    EXPECT_EQ(status.breakdown->at(1), (HostedStatus::Share { "codex", 25000 }));
    EXPECT_EQ(status.passMinutesLeft, 30);
    EXPECT_EQ(status.updatedAt, 1772380800.25);
}

TEST(HostedStatusTest, AcceptsEdgesOfTheRules)
{
    // Bounds read off these cases. minutes, limit and tokens may be zero; prompts, prs, commits
    // and updatedAt may be negative, and prs fractional. v may be written 1.0. There may be up to
    // 16 clients of up to 32 characters. breakdown and curfewMin may be missing or null. Unknown
    // keys are ignored, and matching is case-sensitive, so "Stage" leaves stage alone.
    const std::pair<const char*, std::function<void(Json&)>> cases[] = {
        { "zeros",
            [](Json& s) {
                s["minutes"] = 0;
                s["limit"] = 0;
                s["tokens"] = 0;
            } },
        { "negative counts",
            [](Json& s) {
                s["prompts"] = -1;
                s["prs"] = -2.5;
                s["commits"] = -3;
            } },
        { "negative update time", [](Json& s) { s["updatedAt"] = -5; } },
        { "whole-valued version", [](Json& s) { s["v"] = 1.0; } },
        { "16 clients of 32",
            [](Json& s) {
                s["clients"] = Json::array();
                for (int i = 0; i < 16; ++i)
                    s["clients"].push_back(std::string(32, 'a' + i));
            } },
        // 32 characters, 64 bytes: counted as characters.
        { "accented 32",
            [](Json& s) {
                std::string c;
                for (int i = 0; i < 32; ++i)
                    c += "\xc3\xa9";
                s["clients"] = { c };
            } },
        { "combining marks count once",
            [](Json& s) {
                // Each "e" plus combining accent is three bytes and two code points; 32 of them
                // pass, so a base letter with its mark is counted as one character.
                std::string c;
                for (int i = 0; i < 32; ++i)
                    c += "e\xcc\x81";
                s["clients"] = { c };
            } },
        { "no breakdown", [](Json& s) { s.erase("breakdown"); } },
        { "null breakdown", [](Json& s) { s["breakdown"] = nullptr; } },
        { "empty breakdown", [](Json& s) { s["breakdown"] = Json::array(); } },
        { "no curfew", [](Json& s) { s.erase("curfewMin"); } },
        { "null curfew", [](Json& s) { s["curfewMin"] = nullptr; } },
        { "extra keys",
            [](Json& s) {
                s["Stage"] = 5;
                s["future"] = { { "x", 1 } };
            } },
        { "empty clients", [](Json& s) { s["clients"] = Json::array(); } },
    };
    for (const auto& [name, change] : cases)
        EXPECT_FALSE(refused(with(change))) << name;
}

TEST(HostedStatusTest, RefusesWholeReplyForOneBadElement)
{
    // Refusals: v must be exactly 1; stage must be a known lower-case name; minutes, limit,
    // tokens, share tokens and passMinutesLeft must not be negative; passMinutesLeft and curfewMin
    // must be whole; more than 16 clients or shares, or an empty or over-32-character name,
    // refuses; pastCurfew is required; types are never coerced.
    const std::pair<const char*, std::function<void(Json&)>> cases[] = {
        { "version 2", [](Json& s) { s["v"] = 2; } },
        { "fractional version", [](Json& s) { s["v"] = 1.5; } },
        { "capital stage", [](Json& s) { s["stage"] = "Sleepy"; } },
        { "unknown stage", [](Json& s) { s["stage"] = "ghost"; } },
        { "negative minutes", [](Json& s) { s["minutes"] = -1; } },
        { "negative limit", [](Json& s) { s["limit"] = -0.5; } },
        { "negative tokens", [](Json& s) { s["tokens"] = -1; } },
        { "negative pass minutes", [](Json& s) { s["passMinutesLeft"] = -1; } },
        { "fractional pass minutes", [](Json& s) { s["passMinutesLeft"] = 2.5; } },
        { "negative share", [](Json& s) { s["breakdown"][1]["tokens"] = -1; } },
        { "17 clients",
            [](Json& s) {
                s["clients"] = Json::array();
                for (int i = 0; i < 17; ++i)
                    s["clients"].push_back("c");
            } },
        { "33-character client", [](Json& s) { s["clients"][0] = std::string(33, 'a'); } },
        { "empty client", [](Json& s) { s["clients"][1] = ""; } },
        { "17 shares",
            [](Json& s) {
                s["breakdown"] = Json::array();
                for (int i = 0; i < 17; ++i)
                    s["breakdown"].push_back({ { "client", "c" }, { "tokens", 1 } });
            } },
        { "empty share client", [](Json& s) { s["breakdown"][0]["client"] = ""; } },
        { "missing pastCurfew", [](Json& s) { s.erase("pastCurfew"); } },
        { "null day", [](Json& s) { s["day"] = nullptr; } },
        { "number as text", [](Json& s) { s["minutes"] = "95"; } },
        { "boolean as number", [](Json& s) { s["pastCurfew"] = 0; } },
        { "client not a string", [](Json& s) { s["clients"][0] = 7; } },
        { "breakdown not an array",
            [](Json& s) {
                s["breakdown"] = { { "client", "c" } };
            } },
        { "wrong-typed optional", [](Json& s) { s["curfewMin"] = "late"; } },
        { "fractional curfew", [](Json& s) { s["curfewMin"] = 60.5; } },
    };
    for (const auto& [name, change] : cases)
        EXPECT_TRUE(refused(with(change))) << name;

    // Bodies that are empty, not an object, not JSON, or an object missing required fields are
    // refused as well.
    for (const char* body : { "", "[]", "null", "{}", "not json", R"({"v":1})" })
        EXPECT_TRUE(refused(body)) << body;
}

TEST(HostedStatusTest, RefusesNumbersWithoutAFiniteOrWholeForm)
{
    // Edits the dumped text because these numbers cannot be built as JSON values; it replaces
    // everything from the key's colon up to the next comma or brace, which holds for a plain
    // number value.
    auto replaced = [](const char* key, const char* raw) {
        std::string body = goodStatus().dump();
        const std::string needle = std::string("\"") + key + "\":";
        auto at = body.find(needle) + needle.size();
        auto end = body.find_first_of(",}", at);
        return body.replace(at, end - at, raw);
    };
    // 1e400 and -1e999 have no finite double form, and v's value lies beyond any 64-bit integer.
    EXPECT_TRUE(refused(replaced("minutes", "1e400")));
    EXPECT_TRUE(refused(replaced("updatedAt", "-1e999")));
    EXPECT_TRUE(refused(replaced("v", "18446744073709551617")));
    // A limit whose rounded value has no 64-bit form would overflow the day record's whole number.
    EXPECT_TRUE(refused(replaced("limit", "9223372036854775808")));
    // 1e300 is finite but far past the 64-bit range.
    EXPECT_TRUE(refused(replaced("limit", "1e300")));
    // 2^63 minus 1024 is the largest double below 2^63 and still fits, so the boundary sits
    // exactly at 2^63.
    EXPECT_FALSE(refused(replaced("limit", "9223372036854774784")));
}

TEST(HostedStatusTest, BuildsTheDayRecord)
{
    // The repeated "claude" and the half-valued limit drive deduplication and rounding.
    HostedStatus status = HostedStatus::decode(with([](Json& s) {
        s["clients"] = { "claude", "codex", "claude" };
        s["limit"] = 44.5;
    }));
    Activity activity = Activity::fromHosted(status);
    EXPECT_EQ(activity.minutes, 95.5);
    // 44.5 rounds up to 45.
    EXPECT_EQ(activity.limit, 45);
    EXPECT_EQ(activity.stage, "sleepy");
    // Duplicate clients collapse into one, and first-seen order is kept.
    ASSERT_EQ(activity.clients.size(), 2u);
    EXPECT_EQ(activity.clients[0].client, "claude");
    EXPECT_EQ(activity.clients[1].client, "codex");
    EXPECT_TRUE(activity.clients[0].active && activity.clients[1].active);
    EXPECT_TRUE(activity.enabled);
    ASSERT_TRUE(activity.tokens);
    EXPECT_TRUE(activity.tokens->enabled);
    EXPECT_EQ(activity.tokens->total, 125000);
    ASSERT_EQ(activity.tokens->sources.size(), 1u);
    // The single token source takes its checked time from updatedAt.
    const TokenSummary::Source& source = activity.tokens->sources[0];
    EXPECT_TRUE(source.enabled);
    EXPECT_EQ(source.checked, 1772380800.25);
    EXPECT_EQ(source.status, "ready");
    EXPECT_EQ(source.warnings, 0);
    EXPECT_TRUE(activity.tokens->observed());

    // Halves round up: 59.5 gives 60 and 0.5 gives 1, while 59.49 goes down to 59.
    const std::pair<double, std::int64_t> rounding[] = { { 59.5, 60 }, { 59.49, 59 }, { 0.5, 1 }, { 0, 0 } };
    for (const auto& [limit, expected] : rounding) {
        status.limit = limit;
        EXPECT_EQ(Activity::fromHosted(status).limit, expected) << limit;
    }
    // Assigned straight into the struct, bypassing decode's check, to show fromHosted itself
    // refuses a limit of 2^63.
    status.limit = 9223372036854775808.0;
    EXPECT_THROW(Activity::fromHosted(status), AccountError);
}

} // namespace
} // namespace nocturo
