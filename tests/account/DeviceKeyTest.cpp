#include <gtest/gtest.h>

#include <string>

#include "account/BuildSettings.h"
#include "account/DeviceKey.h"

namespace nocturo {
namespace {

const std::string prefix = "abcdefgh2345";
const std::string secret = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij0123-_z"; // 43 characters
const std::string key = "xyz_live_" + prefix + "_" + secret;

TEST(DeviceKeyTest, WholeKeyNeedsExactlyOneKey)
{
    const DeviceKey pattern("xyz");
    ASSERT_EQ(key.size(), 65u);
    ASSERT_EQ(pattern.length(), 65u);
    struct Case {
        std::string text;
        bool whole;
    };
    const Case cases[] = {
        { key, true },
        { key + "A", false },
        { "A" + key, false },
        { key.substr(0, 64), false },
        { "XYZ" + key.substr(3), false }, // vendor is case-sensitive
        { "abc" + key.substr(3), false }, // another vendor
        { "xyz_LIVE_" + key.substr(9), false }, // "live" is lower case only
        { "xyz_live_abcdefgh2341_" + secret, false }, // 1 is outside the prefix set
        { "xyz_live_ABCDEFGH2345_" + secret, false }, // upper case outside the prefix set
        { "xyz_live_" + prefix + "-" + secret, false }, // separator must be "_"
        { "xyz_live_" + prefix + "_" + secret.substr(0, 42) + "+", false },
        { "xyz_live_" + prefix + "_" + secret.substr(0, 42) + "\xc3\xa9", false },
        { "", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(pattern.isWholeKey(c.text), c.whole) << c.text;
}

TEST(DeviceKeyTest, FindsKeysInsideLongerText)
{
    const DeviceKey pattern("xyz");
    const std::string other = "xyz_live_zzzzzzzzzzzz_" + std::string(43, '-');
    const std::string text = "export TOKEN=\"" + key + "\"\n# and " + other + "tail";
    auto matches = pattern.allMatches(text);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].key, key);
    EXPECT_EQ(matches[0].prefix, prefix);
    EXPECT_EQ(matches[0].offset, 14u);
    EXPECT_EQ(matches[1].key, other);
    EXPECT_EQ(matches[1].prefix, "zzzzzzzzzzzz");

    // A key sitting inside a longer run of key characters is still found; keys never overlap.
    const std::string run = "xyz_live_" + key + key;
    matches = pattern.allMatches(run);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].offset, 9u);
    EXPECT_EQ(matches[1].offset, 74u);

    // A false start directly before a real key does not hide it.
    EXPECT_EQ(pattern.firstMatch("xyz_live_abc" + key)->offset, 12u);
    EXPECT_FALSE(pattern.firstMatch("no keys here").has_value());
    EXPECT_FALSE(pattern.firstMatch(key.substr(0, 64)).has_value());
}

TEST(DeviceKeyTest, ScansLargeTextWithoutRecursion)
{
    // Many near-misses and a key at the very end of a multi-megabyte text.
    std::string text;
    while (text.size() < (4u << 20))
        text += "xyz_live_" + prefix + "_short ";
    text += key;
    auto matches = DeviceKey("xyz").allMatches(text);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].offset, text.size() - 65);
}

TEST(DeviceKeyTest, BuildPatternUsesBuildVendor)
{
    const std::string& vendor = BuildSettings::current().keyVendorPrefix;
    EXPECT_EQ(DeviceKey::build().vendor(), vendor);
    EXPECT_TRUE(DeviceKey::build().isWholeKey(vendor + key.substr(3)));
}

} // namespace
} // namespace nocturo
