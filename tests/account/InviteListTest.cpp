/*
 * Checks hosted invites one by one through decodeJson<HostedInvite> and valid, then whole invite
 * lists through InviteList::decode. invite builds a valid entry whose link ends in its own code,
 * and list wraps entries with the allowance and available counts. Validity is judged against
 * testSettings, so a www host under its second domain also counts as an invite host.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "TestSettings.h"
#include "account/AccountError.h"
#include "account/InviteList.h"
#include "base/Json.h"

namespace nocturo {
namespace {

using base::Json;

Json invite(const std::string& code = "abcd-1234")
{
    return { { "id", "3F2504E0-4F89-41D3-9A0C-0305E82C3301" }, { "code", code },
        { "url", "https://nocturo.test/i/" + code }, { "label", "Team" },
        { "createdAt", "2026-03-01T10:00:00Z" }, { "expiresAt", nullptr }, { "joined", false },
        { "active", true } };
}

Json list(std::int64_t allowance, std::int64_t available, Json invites)
{
    return { { "allowance", allowance }, { "available", available }, { "invites", std::move(invites) } };
}

TEST(InviteListTest, InviteValidity)
{
    // A label may be missing, null or up to 40 characters.
    const std::pair<const char*, std::function<void(Json&)>> valid[] = {
        { "as listed", [](Json&) {} },
        { "no label", [](Json& i) { i.erase("label"); } },
        { "null label", [](Json& i) { i["label"] = nullptr; } },
        { "40-character label", [](Json& i) { i["label"] = std::string(40, 'x'); } },
        { "sibling host", [](Json& i) { i["url"] = "https://www.duskward.test/i/abcd-1234"; } },
    };
    // The id must be a full UUID, and one digit short fails. The code must be lower-case with no
    // spaces. The link must name the same code, with no query, on an allowed host. A present label
    // must not be empty or over 40 characters.
    const std::pair<const char*, std::function<void(Json&)>> invalid[] = {
        { "id not a UUID", [](Json& i) { i["id"] = "3F2504E0-4F89-41D3-9A0C-0305E82C330"; } },
        { "capital in code",
            [](Json& i) {
                i["code"] = "Abcd-1234";
                i["url"] = "https://nocturo.test/i/Abcd-1234";
            } },
        { "code with spaces", [](Json& i) { i["code"] = " abcd-1234"; } },
        { "link to another code", [](Json& i) { i["url"] = "https://nocturo.test/i/abcd-9999"; } },
        { "link with query", [](Json& i) { i["url"] = "https://nocturo.test/i/abcd-1234?x=1"; } },
        { "link on another host", [](Json& i) { i["url"] = "https://evil.test/i/abcd-1234"; } },
        { "empty label", [](Json& i) { i["label"] = ""; } },
        { "41-character label", [](Json& i) { i["label"] = std::string(41, 'x'); } },
    };
    for (const auto& [name, change] : valid) {
        Json json = invite();
        change(json);
        // Decoding alone does not judge an invite; valid is the separate check.
        EXPECT_TRUE(base::decodeJson<HostedInvite>(json).valid(testSettings())) << name;
    }
    for (const auto& [name, change] : invalid) {
        Json json = invite();
        change(json);
        EXPECT_FALSE(base::decodeJson<HostedInvite>(json).valid(testSettings())) << name;
    }
}

TEST(InviteListTest, DecodesAndRefusesWholeLists)
{
    const InviteList decoded
        = InviteList::decode(list(5, 4, Json::array({ invite() })).dump(), testSettings());
    EXPECT_EQ(decoded.allowance, 5);
    EXPECT_EQ(decoded.available, 4);
    ASSERT_EQ(decoded.invites.size(), 1u);
    EXPECT_EQ(decoded.invites[0].id, "3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    EXPECT_EQ(decoded.invites[0].label, "Team");
    EXPECT_FALSE(decoded.invites[0].expiresAt);

    Json hundred = Json::array();
    for (int i = 0; i < 100; ++i)
        hundred.push_back(invite());
    Json hundredAndOne = hundred;
    hundredAndOne.push_back(invite());
    Json oneBad = Json::array({ invite(), invite("Bad-code") });

    // Counts read off the table. The allowance is whole and from 0 to 100, and available runs from
    // 0 to the allowance. There may be at most 100 invites, and the invites key is required. One
    // invalid invite refuses the whole list.
    const std::pair<const char*, std::pair<Json, bool>> cases[] = {
        { "nothing allowed", { list(0, 0, Json::array()), true } },
        { "100 of 100", { list(100, 0, hundred), true } },
        { "allowance 101", { list(101, 0, Json::array()), false } },
        { "negative allowance", { list(-1, 0, Json::array()), false } },
        { "available above allowance", { list(3, 4, Json::array()), false } },
        { "negative available", { list(3, -1, Json::array()), false } },
        { "101 invites", { list(100, 0, hundredAndOne), false } },
        { "one invalid invite", { list(5, 3, oneBad), false } },
        { "missing invites", { Json { { "allowance", 1 }, { "available", 1 } }, false } },
        { "fractional allowance",
            { Json { { "allowance", 1.5 }, { "available", 1 }, { "invites", Json::array() } }, false } },
    };
    // Acceptance is a clean return; any AccountError is a refusal and must be of kind unsupported.
    for (const auto& [name, c] : cases) {
        const auto& [json, accepted] = c;
        try {
            InviteList::decode(json.dump(), testSettings());
            EXPECT_TRUE(accepted) << name;
        } catch (const AccountError& error) {
            EXPECT_FALSE(accepted) << name;
            EXPECT_EQ(error, AccountError::unsupported) << name;
        }
    }
}

} // namespace
} // namespace nocturo
