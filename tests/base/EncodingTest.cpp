/*
 * Checks the encoding helpers: standard and URL-safe base64 round trips with strict decoding,
 * SHA-256 against known values, random bytes, and UUID parsing and version-4 generation.
 */
#include "base/Encoding.h"
#include "base/Random.h"
#include "base/Sha256.h"
#include "base/Uuid.h"

#include <set>

#include <gtest/gtest.h>

namespace nocturo::base {
namespace {

TEST(Encoding, Base64RoundTripsAndDecodesStrictly)
{
    struct Row {
        const char* plain;
        const char* base64;
        const char* base64url;
    };
    // Standard base64 pads to a multiple of four characters. The URL-safe form drops the padding
    // and uses - and _ in place of + and /.
    const Row rows[] = {
        { "", "", "" },
        { "f", "Zg==", "Zg" },
        { "fo", "Zm8=", "Zm8" },
        { "foo", "Zm9v", "Zm9v" },
        { "\xFB\xFF\xBF", "+/+/", "-_-_" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.plain);
        EXPECT_EQ(base64Encode(bytesOf(row.plain)), row.base64);
        EXPECT_EQ(base64UrlEncode(bytesOf(row.plain)), row.base64url);
        EXPECT_EQ(base64Decode(row.base64), bytesOf(row.plain));
        EXPECT_EQ(base64UrlDecode(row.base64url), bytesOf(row.plain));
    }
    // Refused standard input includes missing or extra padding, whitespace, data after the
    // padding, and the URL-safe alphabet.
    for (const char* bad : { "Zg", "Zg=", "Z===", "====", "Zm9v\n", "Zm 9v", "Zg==Zg==", "-_-_", "Zm9v=" }) {
        EXPECT_FALSE(base64Decode(bad).has_value()) << bad;
    }
    // The URL-safe decoder refuses padding and the standard alphabet's + and /. It also refuses
    // five characters, since one leftover character cannot carry a whole byte.
    for (const char* bad : { "Zg==", "+/+/", "Zm9vZ" }) {
        EXPECT_FALSE(base64UrlDecode(bad).has_value()) << bad;
    }
}

TEST(Encoding, PkceChallengeOfTheRfcExample)
{
    // RFC 7636 Appendix B: verifier -> BASE64URL(SHA256(verifier)).
    const auto challenge = base64UrlEncode(sha256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"));
    EXPECT_EQ(challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    EXPECT_EQ(hexEncode(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Encoding, RandomBytesAreFreshAndUrlSafeWhenEncoded)
{
    const auto verifier = randomBytes(32);
    const auto state = randomBytes(16);
    ASSERT_TRUE(verifier && state);
    // Unpadded, 32 bytes take ceil(256 / 6) = 43 characters, and 16 bytes take ceil(128 / 6) = 22.
    EXPECT_EQ(base64UrlEncode(*verifier).size(), 43u);
    EXPECT_EQ(base64UrlEncode(*state).size(), 22u);
    EXPECT_NE(randomBytes(32), verifier);
    // Zero bytes give a present, empty value rather than a failure.
    EXPECT_EQ(randomBytes(0), Bytes {});
}

TEST(Uuid, ParsesOnlyTheCanonicalForm)
{
    const auto lower = Uuid::parse("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
    const auto upper = Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    ASSERT_TRUE(lower && upper);
    // Parsing ignores case in the hex digits, so both spellings give equal values.
    EXPECT_EQ(*lower, *upper);
    EXPECT_EQ(upper->lowercased(), "3f2504e0-4f89-41d3-9a0c-0305e82c3301");
    EXPECT_EQ(lower->uppercased(), "3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    // Only 8-4-4-4-12 hex groups pass. There must be no braces, no missing or extra digit, no
    // moved hyphen, no non-hex digit and no surrounding space.
    for (const char* bad : { "3f2504e04f8941d39a0c0305e82c3301", "{3f2504e0-4f89-41d3-9a0c-0305e82c3301}",
             "3f2504e0-4f89-41d3-9a0c-0305e82c330", "3f2504e0-4f89-41d3-9a0c-0305e82c33011",
             "3f2504e0-4f8941d3-9a0c--0305e82c3301", "3f2504e0-4f89-41d3-9a0c-0305e82c330g",
             " 3f2504e0-4f89-41d3-9a0c-0305e82c3301", "3f2504e0-4f89-41d3-9a0c-0305e82c3301 ", "" }) {
        EXPECT_FALSE(Uuid::parse(bad).has_value()) << bad;
    }
}

TEST(Uuid, RandomIsVersion4)
{
    std::set<std::string> seen;
    for (int i = 0; i < 32; ++i) {
        const auto uuid = Uuid::random();
        ASSERT_TRUE(uuid);
        const std::string text = uuid->lowercased();
        // In the canonical text, index 14 holds the version digit and index 19 the variant, which
        // is one of 8, 9, a or b.
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
        EXPECT_EQ(Uuid::parse(text), uuid);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 32u);
}

} // namespace
} // namespace nocturo::base
