/*
 * Covers three link and code helpers under shared test settings: BrandLinks, which accepts only
 * exact https links on the brand hosts; ReferralLink, which accepts only one referral path shape;
 * and InviteCode, whose normalize, parse and label trim, check and cut user text. Each test walks
 * a table of inputs and expected results, and the input is printed with any failure.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TestSettings.h"
#include "account/BrandLinks.h"
#include "account/InviteCode.h"
#include "account/ReferralLink.h"

namespace nocturo {
namespace {

TEST(BrandLinksTest, HostsAreBothBrandsWithAndWithoutWww)
{
    // The host list has a fixed order: each brand's bare host comes before its www host, and
    // nocturo comes before duskward.
    const auto hosts = BrandLinks::hosts(testSettings());
    EXPECT_EQ(hosts,
        (std::array<std::string, 4> {
            "nocturo.test", "www.nocturo.test", "duskward.test", "www.duskward.test" }));
}

TEST(BrandLinksTest, AcceptsOnlyPlainHttpsLinksOnBrandHosts)
{
    struct Case {
        std::string text;
        std::optional<std::string> path;
        bool accepted;
    };
    // When a path is given it must match exactly, so "/i/abcde" and a trailing slash both fail.
    // Scheme and host are case-sensitive, and only the bare and www hosts of each brand pass. An
    // explicit port (even 443), user info, any query (even a lone "?") and any fragment are
    // refused.
    const Case cases[] = {
        { "https://nocturo.test/i/abcd", "/i/abcd", true },
        { "https://www.duskward.test/i/abcd", "/i/abcd", true },
        { "https://duskward.test/anything", std::nullopt, true },
        { "https://nocturo.test/i/abcd", "/i/abcde", false },
        { "https://nocturo.test/i/abcd/", "/i/abcd", false },
        { "https://nocturo.test:443/i/abcd", "/i/abcd", false },
        { "https://nocturo.test:8443/i/abcd", std::nullopt, false },
        { "https://user@nocturo.test/i/abcd", std::nullopt, false },
        { "https://user:pw@nocturo.test/i/abcd", std::nullopt, false },
        { "https://evil.test/i/abcd", std::nullopt, false },
        { "https://nocturo.test.evil.test/i/abcd", std::nullopt, false },
        { "https://app.nocturo.test/i/abcd", std::nullopt, false },
        { "https://NOCTURO.test/i/abcd", std::nullopt, false },
        { "HTTPS://nocturo.test/i/abcd", std::nullopt, false },
        { "http://nocturo.test/i/abcd", std::nullopt, false },
        { "https://nocturo.test/i/abcd?x=1", std::nullopt, false },
        { "https://nocturo.test/i/abcd?", std::nullopt, false },
        { "https://nocturo.test/i/abcd#top", std::nullopt, false },
        { "nocturo.test/i/abcd", std::nullopt, false },
        { "", std::nullopt, false },
    };
    for (const Case& c : cases) {
        // The view points into the case table, which outlives the url call.
        std::optional<std::string_view> path;
        if (c.path)
            path = *c.path;
        auto link = BrandLinks::url(c.text, path, testSettings());
        EXPECT_EQ(link.has_value(), c.accepted) << c.text;
        if (link) {
            // An accepted link keeps the caller's text exactly, with no rewriting.
            EXPECT_EQ(link->text(), c.text);
        }
    }
}

TEST(BrandLinksTest, ReferralLinksHaveOneExactForm)
{
    // A referral link is a brand link whose whole path is "/r/" plus eight lower-case code
    // characters. The code alphabet leaves out 0 and 1, so "abcd2340" and "abcd2341" fail, and
    // seven characters fail too. Having no text at all gives no link.
    const std::pair<std::optional<std::string>, bool> cases[] = {
        { "https://nocturo.test/r/abcd2345", true },
        { "https://www.duskward.test/r/zzzz9999", true },
        { std::nullopt, false },
        { "https://nocturo.test/r/abcd2341", false }, // 1 is not in the code alphabet
        { "https://nocturo.test/r/abcd2340", false },
        { "https://nocturo.test/r/Abcd2345", false },
        { "https://nocturo.test/r/abcd234", false },
        { "https://nocturo.test/i/abcd2345", false },
        { "https://nocturo.test/r/abcd2345/x", false },
        { "https://nocturo.test/x/r/abcd2345", false },
        { "https://nocturo.test/r/abcd2345?ref=1", false },
        { "https://other.test/r/abcd2345", false },
        { "http://nocturo.test/r/abcd2345", false },
    };
    for (const auto& [text, accepted] : cases) {
        std::optional<std::string_view> view;
        if (text)
            view = *text;
        EXPECT_EQ(ReferralLink::url(view, testSettings()).has_value(), accepted) << text.value_or("(none)");
    }
}

TEST(InviteCodeTest, NormalizeGivesTheOneForm)
{
    // Normalizing trims surrounding whitespace and lower-cases the code. The result must be 4 to
    // 32 characters of letters, digits and hyphens, and may end with a hyphen but not start with
    // one. Underscores, inner spaces and non-ASCII letters are refused.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        { "  AbCd-1234 \n", "abcd-1234" },
        { "abcd-", "abcd-" },
        { "abcd", "abcd" },
        { "abc", std::nullopt },
        { std::string(32, 'a'), std::string(32, 'a') },
        { std::string(33, 'a'), std::nullopt },
        { "-abcd", std::nullopt },
        { "ab_cd", std::nullopt },
        { "ab cd", std::nullopt },
        { "abcd\u00e9", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [text, code] : cases)
        EXPECT_EQ(InviteCode::normalize(text), code) << text;
}

TEST(InviteCodeTest, ParseTakesTheLastPathPiece)
{
    // The query and fragment are cut off before the text is split on "/", which is why "abcd?x/y"
    // yields "abcd". A trailing slash is ignored, the host is never checked, and the last piece
    // must still pass normalize. The whole input is capped at 300 characters: 292 + 1 + 7 = 300
    // passes and 301 fails.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        { "https://nocturo.test/i/abcd-1234?utm=x", "abcd-1234" },
        { "https://nocturo.test/i/abcd-1234#frag", "abcd-1234" },
        { "https://any.host.test/path/ABCD-1234", "abcd-1234" }, { "abcd-1234/", "abcd-1234" },
        { "  abcd-1234  ", "abcd-1234" }, { "abcd?x/y", "abcd" }, { "///", std::nullopt },
        { "", std::nullopt }, { " \n ", std::nullopt }, { "https://nocturo.test/i/ab", std::nullopt },
        { std::string(293, 'x') + "/abcd-12", std::nullopt }, // 301 characters
        { std::string(292, 'x') + "/abcd-12", "abcd-12" }, // 300 characters
    };
    for (const auto& [text, code] : cases)
        EXPECT_EQ(InviteCode::parse(text), code) << text;
}

TEST(InviteCodeTest, LabelIsCutByUtf16Units)
{
    const std::string letters39(39, 'a');
    // The label is trimmed and then cut at 40 UTF-16 units. With 39 letters plus an emoji (41
    // units), the emoji cannot be split, so it is dropped whole. With 39 letters plus " more", the
    // cut leaves a trailing space, which is trimmed again. Blank input gives no label.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        { std::string(40, 'a'), std::string(40, 'a') },
        { std::string(41, 'a'), std::string(40, 'a') },
        { letters39 + "\U0001F600", letters39 }, // the emoji needs two UTF-16 units
        { letters39 + " more", letters39 }, // the space at the cut goes too
        { "  Team laptop  ", "Team laptop" },
        { "     ", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [text, label] : cases)
        EXPECT_EQ(InviteCode::label(text), label) << text;
}

} // namespace
} // namespace nocturo
