// The saved sign-in on the real Secret Service of scripts/with-test-services.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "account/AccountKeychain.h"
#include "base/Encoding.h"
#include "base/Random.h"
#include "platform/linux/LibsecretStore.h"

namespace nocturo {
namespace {

// Each run gets a fresh URL-safe base64 token of 24 random bytes, so finding it in a file cannot
// be a match left over from another run.
std::string randomToken()
{
    return base::base64UrlEncode(base::randomBytes(24).value());
}

// Files under `root` (links not followed) whose bytes hold `needle`.
std::vector<std::string> filesHolding(const std::filesystem::path& root, const std::string& needle)
{
    std::vector<std::string> found;
    std::error_code error;
    // The error_code overloads keep unreadable entries from throwing, so scanning a whole home
    // directory does not abort the test.
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file(error)) {
            continue;
        }
        std::ifstream file(it->path(), std::ios::binary);
        // The whole file is read as raw bytes, so the token is found even inside binary files.
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (bytes.find(needle) != std::string::npos) {
            found.push_back(it->path().string());
        }
    }
    return found;
}

// The second save, with an empty email and no client, overwrites the first. Afterwards no file
// under the scanned roots may hold either refresh token as plain bytes, so the Secret Service may
// keep them only in a form that doesn't show the raw text.
TEST(AccountKeychainServices, SavesLoadsUpdatesAndDeletesWithoutLeavingTheTokenInFiles)
{
    platform::LibsecretStore store;
    store.remove(AccountKeychain::base());
    EXPECT_EQ(AccountKeychain::load(store), std::nullopt);

    const AccountKeychain::Stored first { "a@b.c", randomToken(), "6f1d2c84-3a9e-4b57-8c0f-d2e5a7b91c36" };
    AccountKeychain::save(store, first);
    EXPECT_TRUE(AccountKeychain::load(store) == first);

    const AccountKeychain::Stored second { "", randomToken(), std::nullopt };
    AccountKeychain::save(store, second);
    EXPECT_TRUE(AccountKeychain::load(store) == second);

    const char* home = std::getenv("HOME");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(home != nullptr && runtime != nullptr);
    std::vector<std::filesystem::path> roots { home, runtime };
    // Under scripts/with-test-services the home's parent also holds the services' own output.
    if (const auto parent = std::filesystem::path(home).parent_path();
        parent.filename().string().starts_with("nocturo-test-services.")) {
        // The parent replaces both roots rather than joining them, since HOME already lies beneath
        // it.
        roots = { parent };
    }
    for (const std::string& token : { first.refreshToken, second.refreshToken }) {
        for (const auto& root : roots) {
            EXPECT_TRUE(filesHolding(root, token).empty()) << root;
        }
    }

    // remove() must report success while the item still exists, after which load() finds nothing.
    EXPECT_EQ(store.remove(AccountKeychain::base()), platform::SecretStore::success);
    EXPECT_EQ(AccountKeychain::load(store), std::nullopt);
}

} // namespace
} // namespace nocturo
