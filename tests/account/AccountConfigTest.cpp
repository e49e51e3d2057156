/*
 * Checks when a decoded account config counts as usable, and which bodies fail to decode at all. A
 * missing url or key still decodes but is unusable. A missing or non-boolean "configured", a
 * non-string url, or a body that is not an object fails to decode.
 */
#include <gtest/gtest.h>

#include <string>

#include "account/AccountConfig.h"

namespace nocturo {
namespace {

TEST(AccountConfigTest, UsableOnlyWithHttpsBackendAndKey)
{
    const std::pair<std::string, bool> cases[] = {
        { R"({"configured": true, "url": "https://auth.test", "publishableKey": "pk"})", true },
        { R"({"configured": false, "url": "https://auth.test", "publishableKey": "pk"})", false },
        { R"({"configured": true, "url": "http://auth.test", "publishableKey": "pk"})", false },
        { R"({"configured": true, "url": "HTTPS://auth.test", "publishableKey": "pk"})", false },
        { R"({"configured": true, "url": "https:///path", "publishableKey": "pk"})", false },
        { R"({"configured": true, "url": "https://auth.test", "publishableKey": ""})", false },
        { R"({"configured": true, "url": "https://auth.test"})", false },
        { R"({"configured": true, "publishableKey": "pk"})", false },
    };
    for (const auto& [body, usable] : cases) {
        auto config = AccountConfig::decode(body);
        ASSERT_TRUE(config) << body;
        EXPECT_EQ(config->usable(), usable) << body;
    }
    // Each of these bodies must fail to decode rather than decode as unusable.
    for (const char* body : { "", "[]", R"({"url": "https://auth.test"})", R"({"configured": 1})",
             R"({"configured": true, "url": 5})" })
        EXPECT_FALSE(AccountConfig::decode(body)) << body;
}

} // namespace
} // namespace nocturo
