/*
 * Tests how PrivateFile writes, resolves, names and tightens files by installing a FailingCalls
 * object with PrivateFile::use, so any one system call can be made to fail on demand. The fixture
 * installs the calls when it is built and detaches them when it is destroyed. Calls pass through
 * unless `failing` names a step, except that writes are always halved. Each test then reads the
 * result back through ToolHome: the content, the permission bits, and that the folder holds no
 * name besides the expected ones.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <system_error>

#include "devices/PrivateFile.h"
#include "devices/ToolFixture.h"
#include "devices/ToolSetup.h"

namespace nocturo {
namespace {

using test::ToolHome;

// Real calls, except the one step a test makes fail.
class FailingCalls : public PrivateFile::Calls {
public:
    // One value per overridden call. `none` lets every call through, and `owner` fakes a different
    // user id instead of failing a call.
    enum class Step { none, folders, open, write, fchmod, fsync, close, rename, chmod, owner };
    // Read on every call, so a test can switch the failing step between writes without installing
    // the calls again.
    Step failing = Step::none;

    std::error_code makeFolders(const PrivateFile::Path& folder) override
    {
        // This step fails through the returned error_code rather than errno, because makeFolders
        // reports errors that way.
        return failing == Step::folders ? std::make_error_code(std::errc::permission_denied)
                                        : Calls::makeFolders(folder);
    }
    int open(const char* path, int flags, mode_t mode) override
    {
        return failing == Step::open ? fail(EACCES) : Calls::open(path, flags, mode);
    }
    ssize_t write(int fd, const void* bytes, size_t count) override
    {
        // A short first write, so the loop has to continue.
        if (failing == Step::write) {
            return fail(ENOSPC);
        }
        // A 10-byte request writes 5 bytes, so PrivateFile has to keep looping. A 1-byte request
        // passes whole, so the loop can still finish.
        return Calls::write(fd, bytes, count > 1 ? count / 2 : count);
    }
    int fchmod(int fd, mode_t mode) override
    {
        return failing == Step::fchmod ? fail(EPERM) : Calls::fchmod(fd, mode);
    }
    int fsync(int fd) override { return failing == Step::fsync ? fail(EIO) : Calls::fsync(fd); }
    int close(int fd) override
    {
        // The descriptor is really closed before EIO is reported, so the failure leaves nothing
        // open and only PrivateFile's cleanup is under test.
        if (failing == Step::close) {
            Calls::close(fd);
            return fail(EIO);
        }
        return Calls::close(fd);
    }
    int rename(const char* from, const char* to) override
    {
        return failing == Step::rename ? fail(EXDEV) : Calls::rename(from, to);
    }
    int chmod(const char* path, mode_t mode) override
    {
        return failing == Step::chmod ? fail(EPERM) : Calls::chmod(path, mode);
    }
    // One more than the real uid makes every file this process owns look as if another user owns
    // it.
    uid_t getuid() override { return failing == Step::owner ? Calls::getuid() + 1 : Calls::getuid(); }

private:
    // Sets errno before returning -1, as a failed system call does, so errno-based reporting sees
    // the chosen code.
    static int fail(int error)
    {
        errno = error;
        return -1;
    }
};

class PrivateFileTest : public ::testing::Test {
protected:
    // Installed before any test body runs. The destructor passes nullptr so no later test sees
    // this fixture's calls.
    PrivateFileTest() { PrivateFile::use(&calls); }
    ~PrivateFileTest() override { PrivateFile::use(nullptr); }

    // The kind of failure a write ended with, as text for the table.
    std::string failure(const PrivateFile::Path& file, std::string_view bytes = "new")
    {
        // Handlers are tried in this order: Problem, then PrivateFile::Error, then any other
        // system_error. That last one becomes "system:" plus its errno value.
        try {
            PrivateFile::write(bytes, file, false);
            return "none";
        } catch (const ToolSetup::Problem& problem) {
            return problem.kind() == ToolSetup::Problem::unreadable ? "unreadable" : "problem";
        } catch (const PrivateFile::Error& error) {
            return error.kind() == PrivateFile::Error::writeUnknown ? "writeUnknown" : "writeNoPermission";
        } catch (const std::system_error& error) {
            return "system:" + std::to_string(error.code().value());
        }
    }

    // Declared before `home`, and the destructor body detaches it from PrivateFile before either
    // member is destroyed.
    FailingCalls calls;
    ToolHome home;
};

TEST_F(PrivateFileTest, WritesNewFilesPrivatelyWhateverTheMaskAndMakesTheFolders)
{
    // With a zero mask, a plain create would give group and others access. The 0600 and 0700
    // results show that the write sets the bits itself. The old mask goes back straight after.
    const mode_t mask = ::umask(0);
    const auto plain = home / "a/b/settings.json";
    const auto script = home / "a/b/duskward";
    PrivateFile::write("{}\n", plain, false);
    PrivateFile::write("#!/bin/sh\n", script, true);
    ::umask(mask);
    EXPECT_EQ(ToolHome::read(plain), "{}\n");
    EXPECT_EQ(ToolHome::mode(plain), 0600u);
    EXPECT_EQ(ToolHome::mode(script), 0700u);

    // An existing 0644 file comes back as 0600 after a rewrite, not with its old bits.
    const auto shared = home.put("shared.json", "old", 0644);
    PrivateFile::write("new", shared, false);
    EXPECT_EQ(ToolHome::read(shared), "new");
    EXPECT_EQ(ToolHome::mode(shared), 0600u);
}

TEST_F(PrivateFileTest, ALinkToTheUsersFileIsFollowedAndStaysALink)
{
    const auto target = home.put("dotfiles/settings.json", "old");
    const auto link = home / ".claude/settings.json";
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(target, link);

    // The link resolves to its target, so the write replaces the target's bytes and leaves the
    // link itself in place.
    EXPECT_EQ(PrivateFile::destination(link), target);
    PrivateFile::write("new", link, false);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ToolHome::read(target), "new");
    // Only the link's own name remains beside it, so no temporary file was left in the link's
    // folder.
    EXPECT_EQ(ToolHome::names(link.parent_path()), std::vector<std::string> { "settings.json" });
}

TEST_F(PrivateFileTest, RefusesAnythingButAMissingPathOrTheUsersRegularFile)
{
    const auto folder = home / "folder";
    std::filesystem::create_directories(folder);
    const auto plain = home.put("plain", "keep");
    const auto dangling = home / "dangling";
    std::filesystem::create_symlink(home / "nowhere", dangling);

    // A folder, a path below a regular file, a dangling link and a file owned by another uid are
    // all refused as unreadable.
    EXPECT_EQ(failure(folder), "unreadable");
    EXPECT_EQ(failure(plain / "below.json"), "unreadable");
    EXPECT_EQ(failure(dangling), "unreadable");
    calls.failing = FailingCalls::Step::owner;
    EXPECT_EQ(failure(plain), "unreadable");
    // Refusals change nothing: the file keeps its bytes, and the dangling link is not followed to
    // create its target.
    EXPECT_EQ(ToolHome::read(plain), "keep");
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_FALSE(std::filesystem::exists(home / "nowhere"));
}

TEST_F(PrivateFileTest, EveryFailingStepLeavesTheFileAsItWasAndNoTemporaryFile)
{
    struct Row {
        FailingCalls::Step step;
        std::string expected;
    };
    // Open and rename failures surface as writeUnknown and fchmod as writeNoPermission. The other
    // steps pass their errno through as std::system_error.
    const Row rows[] = {
        { FailingCalls::Step::folders, "system:" + std::to_string(EACCES) },
        { FailingCalls::Step::open, "writeUnknown" },
        { FailingCalls::Step::write, "system:" + std::to_string(ENOSPC) },
        { FailingCalls::Step::fchmod, "writeNoPermission" },
        { FailingCalls::Step::fsync, "system:" + std::to_string(EIO) },
        { FailingCalls::Step::close, "system:" + std::to_string(EIO) },
        { FailingCalls::Step::rename, "writeUnknown" },
    };
    // Its 0644 mode differs from the 0600 a successful write sets, so any partial success shows in
    // the mode check.
    const auto file = home.put("tool/settings.json", "before", 0644);
    // Every row reuses the same file, so a leftover temporary or a changed file would also fail
    // the later rows.
    for (const Row& row : rows) {
        calls.failing = row.step;
        EXPECT_EQ(failure(file, "after"), row.expected) << static_cast<int>(row.step);
        EXPECT_EQ(ToolHome::read(file), "before") << static_cast<int>(row.step);
        EXPECT_EQ(ToolHome::mode(file), 0644u) << static_cast<int>(row.step);
        EXPECT_EQ(ToolHome::names(file.parent_path()), std::vector<std::string> { "settings.json" })
            << static_cast<int>(row.step);
    }
}

TEST_F(PrivateFileTest, AFileSizeLimitFailsTheWriteAndLeavesNoTemporaryFile)
{
    // Real calls here, because FailingCalls would still halve every write.
    PrivateFile::use(nullptr);
    const auto file = home.put("tool/settings.json", "before", 0644);
    // More than 5000 bytes against the 512-byte limit set below, so the write crosses the limit
    // part-way.
    const std::string bytes
        = std::string(1000, ' ') + test::deviceKey("abcdefgh2345") + std::string(4000, ' ');
    // In a child: the limit and the signal's default action must not reach this test process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Under the default action, crossing the limit would kill the child with SIGXFSZ. The
        // checks below expect a normal exit, so the write has to end in EFBIG instead.
        std::signal(SIGXFSZ, SIG_DFL);
        const struct ::rlimit limit {
            512, 512
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Exit codes: 0 for EFBIG, 2 for another errno, 3 for any other exception, 4 if the write
        // did not throw.
        try {
            PrivateFile::write(bytes, file, false);
        } catch (const std::system_error& error) {
            ::_exit(error.code().value() == EFBIG ? 0 : 2);
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(ToolHome::read(file), "before");
    EXPECT_EQ(ToolHome::names(file.parent_path()), std::vector<std::string> { "settings.json" });
}

TEST_F(PrivateFileTest, TemporaryFilesSitBesideTheDestination)
{
    // The name is a hidden-name lead followed by 36 characters of upper-case hex digits and
    // dashes, inside the destination's folder.
    const auto temporary = PrivateFile::temporaryPath(home / "settings.json").filename().string();
    const std::string lead = ".settings.json.duskward-";
    ASSERT_EQ(temporary.size(), lead.size() + 36);
    EXPECT_EQ(temporary.substr(0, lead.size()), lead);
    for (char c : temporary.substr(lead.size())) {
        EXPECT_TRUE(c == '-' || std::isdigit(c) || (c >= 'A' && c <= 'F')) << temporary;
    }
}

TEST_F(PrivateFileTest, TighteningTakesGroupAndOtherBitsAwayOnly)
{
    struct Row {
        mode_t before;
        mode_t after;
    };
    // Only group and other bits are removed: 0644 becomes 0600 and 0755 becomes 0700, while the
    // owner's execute bit stays.
    for (const Row& row :
        { Row { 0644, 0600 }, Row { 0755, 0700 }, Row { 0600, 0600 }, Row { 0700, 0700 } }) {
        const auto file = home.put("file", "x", row.before);
        PrivateFile::tighten(file);
        EXPECT_EQ(ToolHome::mode(file), row.after) << std::oct << row.before;
        EXPECT_EQ(PrivateFile::mode(file), row.after);
    }
    // A missing file is not an error for tighten, and mode answers empty for it.
    EXPECT_NO_THROW(PrivateFile::tighten(home / "missing"));
    EXPECT_FALSE(PrivateFile::mode(home / "missing"));

    const auto file = home.put("open", "x", 0644);
    // A failing chmod throws PrivateFile::Error, while a file owned by another uid throws
    // ToolSetup::Problem instead.
    calls.failing = FailingCalls::Step::chmod;
    EXPECT_THROW(PrivateFile::tighten(file), PrivateFile::Error);
    calls.failing = FailingCalls::Step::owner;
    EXPECT_THROW(PrivateFile::tighten(file), ToolSetup::Problem);
}

} // namespace
} // namespace nocturo
