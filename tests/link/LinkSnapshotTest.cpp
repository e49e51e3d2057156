/*
 * Checks LinkSnapshot's validation, its one-line JSON encoding and its strict decoding. The table
 * test starts each case from valid() and applies one change, so each case differs from a passing
 * snapshot by that change alone. passes() turns validate() into a yes or no and requires every
 * rejection to be a frame LinkError. The encoding tests check that line() writes compact,
 * newline-terminated JSON that decodes back to the same snapshot, or a fixed unavailable line when
 * there is nothing valid to send.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "base/Json.h"
#include "link/LinkError.h"
#include "link/LinkSnapshot.h"

namespace nocturo {
namespace {

// The capture time and the validation clock share this value, so a snapshot from valid() is zero
// milliseconds old; the offsets below are milliseconds, with 35'000 named as 35 s.
constexpr double now = 1'765'000'000'000.5;

// Baseline snapshot that passes validate(now); every table case and encoding test changes a copy
// of it.
LinkSnapshot valid()
{
    LinkSnapshot snapshot;
    snapshot.capturedAt = now;
    snapshot.day = "2025-12-06";
    snapshot.timezone = "America/Sao_Paulo";
    snapshot.enabled = true;
    snapshot.minutes = 93.5;
    snapshot.limit = 240;
    snapshot.clients = { { "claude", true }, { "codex", false } };
    snapshot.tokens = 12345;
    snapshot.tokensPartial = false;
    return snapshot;
}

// Returns whether validate(at) accepts. A LinkError of another kind records a failure through
// EXPECT_EQ but still counts as rejected, and any other exception escapes and fails the test.
bool passes(const LinkSnapshot& snapshot, double at = now)
{
    try {
        snapshot.validate(at);
        return true;
    } catch (const LinkError& error) {
        EXPECT_EQ(error.kind(), LinkError::frame);
        return false;
    }
}

TEST(LinkSnapshot, Rules)
{
    using Change = std::function<void(LinkSnapshot&)>;
    // One change to the baseline, and whether validate must still accept the result.
    struct Case {
        const char* name;
        Change change;
        bool valid;
    };
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Bounds are probed on both sides: capturedAt may differ from now by 35'000 ms either way but
    // not by 35'000.5, minutes lie in 0 to 1500 with -0.0 allowed, limit lies in 15 to 960, and
    // tokens lie in 0 to 1e15 or are absent; days must be four-two-two digits joined by dashes,
    // and zones must be known names.
    const Case cases[] = {
        { "as built", [](LinkSnapshot&) {}, true },
        { "version 2", [](LinkSnapshot& s) { s.v = 2; }, false },
        { "35 s old", [](LinkSnapshot& s) { s.capturedAt = now - 35'000; }, true },
        { "35 s ahead", [](LinkSnapshot& s) { s.capturedAt = now + 35'000; }, true },
        { "35.0005 s old", [](LinkSnapshot& s) { s.capturedAt = now - 35'000.5; }, false },
        { "captured NaN", [](LinkSnapshot& s) { s.capturedAt = std::nan(""); }, false },
        { "captured inf", [](LinkSnapshot& s) { s.capturedAt = inf; }, false },
        { "day with slashes", [](LinkSnapshot& s) { s.day = "2025/12/06"; }, false },
        { "short day", [](LinkSnapshot& s) { s.day = "2025-12-6"; }, false },
        { "day with line feed", [](LinkSnapshot& s) { s.day = "2025-12-06\n"; }, false },
        { "unknown zone", [](LinkSnapshot& s) { s.timezone = "Mars/Olympus_Mons"; }, false },
        { "empty zone", [](LinkSnapshot& s) { s.timezone = ""; }, false },
        { "81-character zone", [](LinkSnapshot& s) { s.timezone = std::string(81, 'A'); }, false },
        { "UTC", [](LinkSnapshot& s) { s.timezone = "UTC"; }, true },
        { "negative zero minutes", [](LinkSnapshot& s) { s.minutes = -0.0; }, true },
        { "1500 minutes", [](LinkSnapshot& s) { s.minutes = 1500; }, true },
        { "1500.1 minutes", [](LinkSnapshot& s) { s.minutes = 1500.1; }, false },
        { "negative minutes", [](LinkSnapshot& s) { s.minutes = -1; }, false },
        { "NaN minutes", [](LinkSnapshot& s) { s.minutes = std::nan(""); }, false },
        { "limit 15", [](LinkSnapshot& s) { s.limit = 15; }, true },
        { "limit 960", [](LinkSnapshot& s) { s.limit = 960; }, true },
        { "limit 14", [](LinkSnapshot& s) { s.limit = 14; }, false },
        { "limit 961", [](LinkSnapshot& s) { s.limit = 961; }, false },
        { "all five clients",
            [](LinkSnapshot& s) {
                // The five client names the validator accepts, in a mix of on and off states.
                s.clients = { { "claude", true }, { "codex", true }, { "cursor", false },
                    { "antigravity", true }, { "other", false } };
            },
            true },
        { "cline",
            [](LinkSnapshot& s) {
                // Appending one unlisted name to otherwise valid clients is enough to reject the
                // whole snapshot.
                s.clients.push_back({ "cline", true });
            },
            false },
        { "upper-case client",
            [](LinkSnapshot& s) {
                s.clients = { { "Claude", true } };
            },
            false },
        { "client twice",
            [](LinkSnapshot& s) {
                // The same name twice is refused even when the two states differ.
                s.clients = { { "codex", true }, { "codex", false } };
            },
            false },
        { "nine clients",
            [](LinkSnapshot& s) {
                // Nine entries that also repeat one name.
                s.clients.assign(9, { "other", true });
            },
            false },
        { "no tokens", [](LinkSnapshot& s) { s.tokens.reset(); }, true },
        { "zero tokens", [](LinkSnapshot& s) { s.tokens = 0; }, true },
        { "1e15 tokens", [](LinkSnapshot& s) { s.tokens = 1e15; }, true },
        { "above 1e15 tokens", [](LinkSnapshot& s) { s.tokens = 1.0000001e15; }, false },
        { "negative tokens", [](LinkSnapshot& s) { s.tokens = -1; }, false },
    };
    // Each case rebuilds from valid(), so changes never leak between cases; SCOPED_TRACE names the
    // case that fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkSnapshot snapshot = valid();
        c.change(snapshot);
        EXPECT_EQ(passes(snapshot), c.valid);
    }
}

TEST(LinkSnapshot, AgesOutOfValidity)
{
    // Here the validation clock moves instead of capturedAt: 20'000 ms later is inside the 35 s
    // window, and 40'000 ms is outside it.
    EXPECT_TRUE(passes(valid(), now + 20'000));
    EXPECT_FALSE(passes(valid(), now + 40'000));
}

TEST(LinkSnapshot, LineIsCompactJsonThatDecodesBack)
{
    LinkSnapshot snapshot = valid();
    snapshot.minutes = 30;
    const std::string line = LinkSnapshot::line(snapshot, now);
    ASSERT_EQ(line.back(), '\n');
    // No spaces and a single trailing newline: one compact record per line.
    EXPECT_EQ(line.find(' '), std::string::npos);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    // Matching each key together with its comma or value shows that v is written as 1 and limit as
    // the integer 240.
    EXPECT_NE(line.find("\"v\":1,"), std::string::npos);
    EXPECT_NE(line.find("\"limit\":240,"), std::string::npos);
    EXPECT_NE(line.find("\"tokensPartial\":false"), std::string::npos);
    // Round trip: decoding the line gives a snapshot equal to the one encoded.
    EXPECT_EQ(base::decodeJsonText<LinkSnapshot>(line), snapshot);
}

TEST(LinkSnapshot, TokensAreLeftOutNotNull)
{
    LinkSnapshot snapshot = valid();
    snapshot.tokens.reset();
    const std::string line = LinkSnapshot::line(snapshot, now);
    // Searching for tokens followed by a quote matches a "tokens" key but not "tokensPartial",
    // whose name goes on with P; so an absent count leaves the key out rather than writing null.
    EXPECT_EQ(line.find("tokens\""), std::string::npos);
    EXPECT_NE(line.find("\"tokensPartial\""), std::string::npos);
    EXPECT_EQ(base::decodeJsonText<LinkSnapshot>(line), snapshot);
}

TEST(LinkSnapshot, UnavailableLineWhenNothingValidToSend)
{
    // The fixed 27-byte line sent when there is no valid snapshot.
    const std::string unavailable = "{\"v\":1,\"unavailable\":true}\n";
    EXPECT_EQ(unavailable.size(), 27u);
    // Three ways to reach it: no snapshot at all, a snapshot that breaks a rule (an unlisted
    // client), and a valid snapshot that is 40 s stale when it is encoded.
    EXPECT_EQ(LinkSnapshot::line(std::nullopt, now), unavailable);
    LinkSnapshot cline = valid();
    cline.clients = { { "cline", true } };
    EXPECT_EQ(LinkSnapshot::line(cline, now), unavailable);
    EXPECT_EQ(LinkSnapshot::line(valid(), now + 40'000), unavailable);
    // The unavailable line lacks the required keys, so decoding it as a snapshot throws JsonError.
    EXPECT_THROW(base::decodeJsonText<LinkSnapshot>(unavailable), base::JsonError);
}

TEST(LinkSnapshot, DecodingIsStrict)
{
    // Unknown keys are ignored, and a null tokens decodes as absent, the same as the omitted key.
    base::Json object = base::parseJson(valid().json());
    object["unknown"] = "ignored";
    object["tokens"] = nullptr;
    EXPECT_EQ(base::decodeJson<LinkSnapshot>(object).tokens, std::nullopt);

    // Every key except tokens is required; removing any one of them makes decoding throw.
    for (const char* key :
        { "v", "capturedAt", "day", "timezone", "enabled", "minutes", "limit", "clients", "tokensPartial" }) {
        SCOPED_TRACE(key);
        base::Json missing = base::parseJson(valid().json());
        missing.erase(key);
        EXPECT_THROW(base::decodeJson<LinkSnapshot>(missing), base::JsonError);
    }
    base::Json fraction = base::parseJson(valid().json());
    // Numbers must fit their types: a fractional limit or a token count given as a string is
    // refused.
    fraction["limit"] = 240.5;
    EXPECT_THROW(base::decodeJson<LinkSnapshot>(fraction), base::JsonError);
    base::Json text = base::parseJson(valid().json());
    text["tokens"] = "12";
    EXPECT_THROW(base::decodeJson<LinkSnapshot>(text), base::JsonError);
}

} // namespace
} // namespace nocturo
