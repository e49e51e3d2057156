/*
 * Checks HandoffCode::decode, which turns the service's reply of link, code and expiry into a
 * deadline on the desktop's clock. It also checks HandoffCode::httpDate, which reads the Date
 * header. The first test traces how the service's Date header and the receipt time place that
 * deadline. The second lists replies that must be refused with AccountError::unsupported, and the
 * third pins the one header form accepted. Every decode uses testSettings, so links are judged
 * against the test hosts.
 */
#include <gtest/gtest.h>

#include <string>

#include "TestSettings.h"
#include "account/AccountError.h"
#include "account/HandoffCode.h"
#include "base/DateText.h"
#include "base/Json.h"

namespace nocturo {
namespace {

using base::Json;
using namespace std::chrono_literals;

// A valid code is exactly 43 characters of letters, digits, '-' and '_'; the refusal cases add,
// drop or swap one character.
const std::string code = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde"; // 43 characters

// By default the link ends in the same code the reply names, which the decoder requires.
std::string reply(const std::string& expiresAt, const std::string& url = "https://nocturo.test/p/" + code,
    const std::string& replyCode = code)
{
    return Json { { "url", url }, { "code", replyCode }, { "expiresAt", expiresAt } }.dump();
}

base::WallTime at(const char* text)
{
    return *base::parseInternetDateTime(text);
}

TEST(HandoffCodeTest, DeadlineFollowsTheServiceClock)
{
    struct Case {
        const char* name;
        std::string expiresAt;
        std::optional<std::string> serverDate;
        base::WallTime receivedAt;
        base::WallTime deadline;
    };
    // The time left is expiresAt minus the service's Date, added to receivedAt: 12:02 minus 12:00
    // leaves 2 minutes, so a 12:10 receipt gives 12:12. It is capped at 300 s and floored at zero,
    // so an hour left gives 5 minutes and an expired code gives receivedAt itself. Even dates
    // centuries apart only reach the cap. Without a readable HTTP Date, the deadline is expiresAt
    // as sent, with its fraction dropped.
    const Case cases[] = {
        // Desktop 10 minutes fast: two minutes left on the service's clock.
        { "desktop ahead", "2026-03-01T12:02:00Z", "Sun, 01 Mar 2026 12:00:00 GMT",
            at("2026-03-01T12:10:00Z"), at("2026-03-01T12:12:00Z") },
        { "desktop behind", "2026-03-01T12:02:00Z", "Sun, 01 Mar 2026 12:00:00 GMT",
            at("2026-03-01T11:50:00Z"), at("2026-03-01T11:52:00Z") },
        { "capped at 300 s", "2026-03-01T13:00:00Z", "Sun, 01 Mar 2026 12:00:00 GMT",
            at("2026-03-01T12:00:00Z"), at("2026-03-01T12:05:00Z") },
        { "already expired", "2026-03-01T11:59:00Z", "Sun, 01 Mar 2026 12:00:00 GMT",
            at("2026-03-01T12:00:07Z"), at("2026-03-01T12:00:07Z") },
        { "no Date header", "2026-03-01T12:01:00Z", std::nullopt, at("2026-03-01T12:00:00.5Z"),
            at("2026-03-01T12:01:00Z") },
        { "unreadable Date header", "2026-03-01T12:01:00Z", "2026-03-01T11:00:00Z",
            at("2026-03-01T12:00:00Z"), at("2026-03-01T12:01:00Z") },
        { "fraction dropped", "2026-03-01T12:01:00.900Z", std::nullopt, at("2026-03-01T12:00:00Z"),
            at("2026-03-01T12:01:00Z") },
        { "centuries apart", "2200-01-01T00:00:00Z", "Sat, 01 Jan 1700 00:00:00 GMT",
            at("2026-03-01T12:00:00Z"), at("2026-03-01T12:05:00Z") },
    };
    for (const Case& c : cases) {
        std::optional<std::string_view> date;
        if (c.serverDate)
            date = *c.serverDate;
        HandoffCode handoff = HandoffCode::decode(reply(c.expiresAt), date, c.receivedAt, testSettings());
        EXPECT_EQ(handoff.deadline, c.deadline) << c.name;
        EXPECT_EQ(handoff.url.text(), "https://nocturo.test/p/" + code) << c.name;
    }
}

TEST(HandoffCodeTest, RefusesBadReplies)
{
    const std::string expires = "2026-03-01T12:02:00Z";
    // Besides the code's length and alphabet, the link must be the brand host's /p/ path for this
    // very code, with no query, fragment or explicit port, and the expiry must carry a zone.
    const std::pair<const char*, std::string> cases[] = {
        { "42-character code", reply(expires, "https://nocturo.test/p/" + code.substr(1), code.substr(1)) },
        { "44-character code", reply(expires, "https://nocturo.test/p/" + code + "a", code + "a") },
        { "code with +", reply(expires, "https://nocturo.test/p/+" + code.substr(1), "+" + code.substr(1)) },
        { "code with /", reply(expires, "https://nocturo.test/p/" + code, "/" + code.substr(1)) },
        { "link to another code", reply(expires, "https://nocturo.test/p/" + std::string(43, 'a')) },
        { "link with query", reply(expires, "https://nocturo.test/p/" + code + "?x=1") },
        { "link with fragment", reply(expires, "https://nocturo.test/p/" + code + "#x") },
        { "link with port", reply(expires, "https://nocturo.test:443/p/" + code) },
        { "link off the brand hosts", reply(expires, "https://evil.test/p/" + code) },
        { "unreadable expiry", reply("tomorrow") },
        { "expiry without zone", reply("2026-03-01T12:02:00") },
        { "missing key", R"({"url": "https://nocturo.test/p/x", "code": "x"})" },
        { "not json", "<html>" },
    };
    for (const auto& [name, body] : cases) {
        try {
            HandoffCode::decode(body, std::nullopt, at("2026-03-01T12:00:00Z"), testSettings());
            // Reached only when decode returned normally, so the reply was wrongly accepted.
            ADD_FAILURE() << name;
        } catch (const AccountError& error) {
            EXPECT_EQ(error, AccountError::unsupported) << name;
        }
    }
}

TEST(HandoffCodeTest, HttpDateIsTheFixedForm)
{
    // Only the fixed "Sun, 06 Nov 1994 08:49:37 GMT" form is read. ISO text and the long-weekday
    // dashed form are refused, and so is a date in year 9999.
    EXPECT_EQ(HandoffCode::httpDate("Sun, 06 Nov 1994 08:49:37 GMT"), at("1994-11-06T08:49:37Z"));
    EXPECT_FALSE(HandoffCode::httpDate("1994-11-06T08:49:37Z"));
    EXPECT_FALSE(HandoffCode::httpDate("Sunday, 06-Nov-94 08:49:37 GMT"));
    EXPECT_FALSE(HandoffCode::httpDate("Fri, 31 Dec 9999 23:59:59 GMT"));
}

} // namespace
} // namespace nocturo
