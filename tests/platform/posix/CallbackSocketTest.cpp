/*
 * Checks CallbackSocket's static helpers: which callback URLs it accepts for a scheme, how its
 * socket path is built from XDG_RUNTIME_DIR, and how preparePrivateDirectory makes or tightens an
 * owner-only folder while refusing links, plain files and missing parents. The directory tests
 * work under a fresh ScratchFolder root, so each one starts from an empty folder.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/posix/CallbackSocket.h"
#include "support/ScratchFolder.h"

namespace nocturo::platform {
namespace {

TEST(CallbackSocket, AcceptsOnlyBoundedPrintableUrlsOfTheScheme)
{
    // longTail plus the 9-byte "duskward:" prefix is exactly maxUrlBytes, so the third case sits
    // on the limit and the fourth, one byte longer, is past it.
    const std::string longTail(CallbackSocket::maxUrlBytes - std::string("duskward:").size(), 'a');
    const struct {
        std::string text;
        bool accepted;
    } cases[] = {
        { "duskward://auth/callback?state=s&code=c", true },
        { "duskward:x", true },
        { "duskward:" + longTail, true }, // exactly the limit
        { "duskward:" + longTail + "a", false },
        { "Duskward://auth/callback", false }, // exact case, as the callback check wants
        { "https://auth/callback", false },
        { "duskwardx://auth/callback", false },
        { "duskward", false },
        { "duskward:", false },
        { "", false },
        { "not a url", false },
        { "duskward://auth/callback?code=a b", false },
        { "duskward://auth/callback\r", false },
        { std::string("duskward://a\0b", 14), false },
        { "duskward://auth/\xc3\xa9", false },
    };
    for (const auto& c : cases) {
        // The message is cut to 60 characters so the over-long cases do not flood the failure
        // output.
        EXPECT_EQ(CallbackSocket::accepts(c.text, "duskward"), c.accepted) << c.text.substr(0, 60);
    }
    // An empty scheme accepts nothing, even a URL that passes with the real one.
    EXPECT_FALSE(CallbackSocket::accepts("duskward:x", ""));
}

TEST(CallbackSocket, LivesInTheUsersRuntimeFolder)
{
    // The variable is process-wide, so its value is copied into keep before setenv can replace the
    // string getenv returned, and it is put back at the end.
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string keep = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", "/run/user/1234/", 1);
    // The trailing slash on the folder does not double up: the path joins folder, app subfolder
    // and socket name with single separators.
    EXPECT_EQ(CallbackSocket::path(), "/run/user/1234/nocturo/sign-in.sock");
    setenv("XDG_RUNTIME_DIR", "relative", 1);
    // A relative folder gives no path at all instead of one resolved against the working
    // directory.
    EXPECT_EQ(CallbackSocket::path(), std::nullopt);
    unsetenv("XDG_RUNTIME_DIR");
    // With the variable unset, directory() has no answer either.
    EXPECT_EQ(CallbackSocket::directory(), std::nullopt);
    if (saved) {
        setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
    }
}

class PrivateDirectory : public testing::Test {
protected:
    // Only the permission bits are returned; lstat reports on a link itself, not on its target.
    static unsigned mode(const std::string& path)
    {
        struct stat info { };
        ::lstat(path.c_str(), &info);
        return info.st_mode & 0777;
    }

    test::ScratchFolder scratch { "nocturo-callback" };
    const std::string root = scratch.path();
};

TEST_F(PrivateDirectory, IsMadeWithOwnerOnlyAccess)
{
    const auto dir = root + "/nocturo";
    // The leaf folder does not exist yet, so preparePrivateDirectory has to create it.
    ASSERT_TRUE(CallbackSocket::preparePrivateDirectory(dir));
    EXPECT_EQ(mode(dir), 0700u);
}

TEST_F(PrivateDirectory, AnOpenExistingFolderIsClosed)
{
    const auto dir = root + "/nocturo";
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    // mkdir's mode is masked by the umask, so chmod is what makes the folder really
    // world-accessible before the call.
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    ASSERT_TRUE(CallbackSocket::preparePrivateDirectory(dir));
    EXPECT_EQ(mode(dir), 0700u);
}

TEST_F(PrivateDirectory, RefusesALinkOrAFile)
{
    const auto target = root + "/elsewhere";
    ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
    const auto link = root + "/link";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    // A link is refused even though its target is an owner-only directory.
    EXPECT_FALSE(CallbackSocket::preparePrivateDirectory(link));

    const auto file = root + "/file";
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_FALSE(CallbackSocket::preparePrivateDirectory(file));
    // Parents are not created, so a path whose parent is missing fails.
    EXPECT_FALSE(CallbackSocket::preparePrivateDirectory(root + "/missing/nocturo"));
}

} // namespace
} // namespace nocturo::platform
