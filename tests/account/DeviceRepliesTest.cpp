/*
 * Checks the account reply decoders against hand-built JSON bodies: hosted device lists, service
 * timestamps, freshly minted device keys and access standing. Each test first decodes one good
 * reply and reads its fields back. It then runs a table of named variants that must be accepted or
 * refused. A refusal is an AccountError of kind unsupported from the throwing decoders, and an
 * empty result from MintedDevice::decode. The helpers device and devices build a valid entry and
 * wrap a list under "devices", and refused turns a decode call into a yes/no answer the tables can
 * compare.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "account/AccessStanding.h"
#include "account/AccountError.h"
#include "account/DeviceKey.h"
#include "account/HostedDevice.h"
#include "account/MintedDevice.h"
#include "base/DateText.h"
#include "base/Json.h"

namespace nocturo {
namespace {

using base::Json;

// Returns true only when decode throws AccountError, and also records a failure if that error is
// not unsupported; a clean return gives false, and any other exception escapes and fails the test.
template <typename F> bool refused(F&& decode)
{
    try {
        decode();
        return false;
    } catch (const AccountError& error) {
        EXPECT_EQ(error, AccountError::unsupported);
        return true;
    }
}

// A device entry that every rule accepts: UUID id, short client, 12-character prefix, an internet
// date-time for createdAt and a null lastSeenAt.
Json device()
{
    return { { "id", "3f2504e0-4f89-41d3-9a0c-0305e82c3301" }, { "client", "claude" },
        { "label", "Work laptop" }, { "prefix", "abcdefgh2345" }, { "createdAt", "2026-03-01T10:00:00Z" },
        { "lastSeenAt", nullptr } };
}

std::string devices(const Json& list)
{
    return Json { { "devices", list } }.dump();
}

TEST(DeviceRepliesTest, DeviceListIsCheckedWhole)
{
    auto decoded = HostedDevice::decodeList(devices(Json::array({ device() })));
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0].label, "Work laptop");
    EXPECT_EQ(decoded[0].prefix, "abcdefgh2345");
    // The null lastSeenAt decodes as an empty optional, not as an error.
    EXPECT_FALSE(decoded[0].lastSeenAt);
    // An empty list is a valid reply and decodes to no devices.
    EXPECT_TRUE(HostedDevice::decodeList(devices(Json::array())).empty());

    // Fifty devices is the largest list accepted; the 51-device copy below must be refused.
    Json fifty = Json::array();
    for (int i = 0; i < 50; ++i)
        fifty.push_back(device());
    Json fiftyOne = fifty;
    fiftyOne.push_back(device());

    // Builds a two-device list of one good entry and one altered entry, so each refusal shows that
    // a single bad element rejects the whole list.
    auto with = [](const std::function<void(Json&)>& change) {
        Json d = device();
        change(d);
        return devices(Json::array({ device(), d }));
    };
    // Limits read off the table: a label of 1 to 40 characters, counted as characters, so 40
    // two-byte accented characters (80 bytes) pass; a client of 1 to 32 characters; a prefix of at
    // most 12 characters that may be empty or missing; times that may be missing but not of
    // another type; and the list must sit under "devices" in an object.
    const std::pair<const char*, std::pair<std::string, bool>> cases[] = {
        { "50 devices", { devices(fifty), true } },
        { "empty prefix", { with([](Json& d) { d["prefix"] = ""; }), true } },
        { "no prefix, no times",
            { with([](Json& d) {
                 d.erase("prefix");
                 d.erase("createdAt");
                 d.erase("lastSeenAt");
             }),
                true } },
        { "upper-case id",
            { with([](Json& d) { d["id"] = "3F2504E0-4F89-41D3-9A0C-0305E82C3301"; }), true } },
        { "40-character accented label",
            { with([](Json& d) {
                 std::string l;
                 for (int i = 0; i < 40; ++i)
                     l += "\xc3\xa9";
                 d["label"] = l;
             }),
                true } },
        { "51 devices", { devices(fiftyOne), false } },
        { "id not a UUID", { with([](Json& d) { d["id"] = "not-a-uuid"; }), false } },
        { "41-character label", { with([](Json& d) { d["label"] = std::string(41, 'l'); }), false } },
        { "empty label", { with([](Json& d) { d["label"] = ""; }), false } },
        { "empty client", { with([](Json& d) { d["client"] = ""; }), false } },
        { "33-character client", { with([](Json& d) { d["client"] = std::string(33, 'c'); }), false } },
        { "13-character prefix", { with([](Json& d) { d["prefix"] = std::string(13, 'p'); }), false } },
        { "wrong-typed time", { with([](Json& d) { d["createdAt"] = 5; }), false } },
        { "no devices key", { Json { { "device", Json::array() } }.dump(), false } },
        { "bare array", { Json::array({ device() }).dump(), false } },
    };
    // refused reports a refusal, so it must equal the negation of the expected acceptance.
    for (const auto& [name, c] : cases)
        EXPECT_EQ(refused([&] { HostedDevice::decodeList(c.first); }), !c.second) << name;
}

TEST(DeviceRepliesTest, ServiceTimestamps)
{
    const auto at = [](const char* text) { return *base::parseInternetDateTime(text); };
    // Worked offsets: 10:00:00.5 at +02:00 is 08:00:00Z once the half second is dropped, and
    // 10:00:00 at -03:00 is 13:00:00Z. A time without a zone, a space in place of T or a bare date
    // gives no time, and so do an empty text and no text at all.
    const std::pair<std::optional<std::string>, std::optional<base::WallTime>> cases[] = {
        { "2025-03-01T10:00:00Z", at("2025-03-01T10:00:00Z") },
        // The fraction is cut off, never carried into the seconds.
        { "2025-03-01T10:00:00.123Z", at("2025-03-01T10:00:00Z") },
        { "2025-03-01T10:00:59.999999Z", at("2025-03-01T10:00:59Z") },
        { "2025-03-01T10:00:00.5+02:00", at("2025-03-01T08:00:00Z") },
        { "2025-03-01T10:00:00-03:00", at("2025-03-01T13:00:00Z") },
        { "2025-03-01T10:00:00.123", std::nullopt },
        // Outside what an instant can hold: refused, not overflowed.
        { "7644-03-01T10:00:00.123Z", std::nullopt },
        { "1600-01-01T00:00:00Z", std::nullopt },
        { "2025-03-01 10:00:00Z", std::nullopt },
        { "2025-03-01", std::nullopt },
        { "2025-03-01T10:00:00.000000000000000000000Z", std::nullopt }, // 41 characters
        { "", std::nullopt },
        { std::nullopt, std::nullopt },
    };
    for (const auto& [text, expected] : cases) {
        // date takes an optional view, so the absent case passes an empty optional rather than an
        // empty string.
        std::optional<std::string_view> view;
        if (text)
            view = *text;
        EXPECT_EQ(HostedDevice::date(view), expected) << text.value_or("(none)");
    }
}

TEST(DeviceRepliesTest, MintedDeviceNeedsOneWholeKeyWithItsPrefix)
{
    const DeviceKey pattern("xyz");
    const std::string prefix = "abcdefgh2345";
    // Key layout: the 9-character "xyz_live_" head, the 12-character prefix, an underscore, then
    // 43 body characters, 65 characters in all.
    const std::string key = "xyz_live_" + prefix + "_" + std::string(40, 'K') + "-_9";
    auto body = [&](const Json& id, const Json& p, const Json& k) {
        return Json { { "id", id }, { "prefix", p }, { "key", k }, { "extra", true } }.dump();
    };
    const std::string upperId = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";

    auto minted = MintedDevice::decode(body(upperId, prefix, key), pattern);
    ASSERT_TRUE(minted);
    // The upper-case id is stored as sent rather than lowered, and the extra field does not stop
    // decoding.
    EXPECT_EQ(*minted, (MintedDevice { upperId, prefix, key })); // id kept as sent

    // Each body must give an empty result. A key one character longer at either end is not a whole
    // key. The prefix must match the key's own prefix in full. A key whose first three characters
    // differ from the pattern's is refused.
    const std::pair<const char*, std::string> refusedCases[] = {
        { "one more at the end", body(upperId, prefix, key + "A") },
        { "one more at the start", body(upperId, prefix, "A" + key) },
        { "prefix not in key", body(upperId, "zzzzzzzzzzzz", key) },
        { "prefix without its underscores", body(upperId, "abcdefgh234", key) },
        { "id not a UUID", body("device-1", prefix, key) },
        { "key is a number", body(upperId, prefix, 5) },
        { "prefix missing", Json { { "id", upperId }, { "key", key } }.dump() },
        { "another vendor", body(upperId, prefix, "abc" + key.substr(3)) },
        { "array", Json::array({ body(upperId, prefix, key) }).dump() },
        { "not json", "key=" + key },
    };
    for (const auto& [name, text] : refusedCases)
        EXPECT_FALSE(MintedDevice::decode(text, pattern)) << name;
}

TEST(DeviceRepliesTest, AccessStanding)
{
    const std::string waitlist
        = R"("waitlist": {"position": 3, "waiting": 120, "joinedAt": "2026-03-01T10:00:00Z", "referred": false})";
    // Builds the standing reply as raw text so cases can splice in extra fields; referrals
    // defaults to 2.
    auto standing = [](bool member, const std::string& extra, int referrals = 2) {
        return std::string("{\"member\": ") + (member ? "true" : "false")
            + ", \"shareUrl\": \"https://nocturo.test/r/abcd2345\", \"referrals\": "
            + std::to_string(referrals) + (extra.empty() ? "" : ", " + extra) + "}";
    };
    // The waitlist's extra fields are tolerated, and joined is read when present.
    AccessStanding decoded = AccessStanding::decode(standing(false, waitlist + R"(, "joined": true)"));
    EXPECT_FALSE(decoded.member);
    EXPECT_EQ(decoded.shareUrl, "https://nocturo.test/r/abcd2345");
    EXPECT_EQ(decoded.referrals, 2);
    ASSERT_TRUE(decoded.waitlist);
    EXPECT_EQ(decoded.waitlist->position, 3);
    EXPECT_EQ(decoded.waitlist->waiting, 120);
    EXPECT_EQ(decoded.joined, true);

    // Rules read off the table: a non-member needs a non-null waitlist object, though its position
    // may be missing; a member carrying a waitlist is refused; waiting and referrals must not be
    // negative; shareUrl is required and not null; joined, when present, must be a boolean.
    const std::pair<const char*, std::pair<std::string, bool>> cases[] = {
        { "member without waitlist", { standing(true, ""), true } },
        { "non-member without position",
            { standing(false, R"("waitlist": {"waiting": 0, "referred": true})"), true } },
        { "non-member without waitlist", { standing(false, ""), false } },
        { "non-member with null waitlist", { standing(false, R"("waitlist": null)"), false } },
        { "member with position 0",
            { standing(true, R"("waitlist": {"position": 0, "waiting": 0, "referred": true})"), false } },
        { "negative waiting",
            { standing(false, R"("waitlist": {"waiting": -1, "referred": true})"), false } },
        { "negative referrals", { standing(true, "", -1), false } },
        { "missing share link", { R"({"member": true, "referrals": 0})", false } },
        { "null share link", { R"({"member": true, "shareUrl": null, "referrals": 0})", false } },
        { "joined not a boolean", { standing(true, R"("joined": 1)"), false } },
    };
    for (const auto& [name, c] : cases)
        EXPECT_EQ(refused([&] { AccessStanding::decode(c.first); }), !c.second) << name;
}

} // namespace
} // namespace nocturo
