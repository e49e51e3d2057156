/*
 * Exercises the Defaults stores: MemoryDefaults for typed reads over registered and stored values,
 * and FileDefaults for change notifications, the JSON file's permissions and types, sharing
 * between instances, a file size limit and recovery from unreadable files. Each test gets a fresh
 * folder from mkdtemp, removed in the destructor, and a ManualExecutor made current by
 * ExecutorScope. Notifications posted to the NotificationCenter wait on that executor until
 * notified() drains it, so a test can write first and collect every change key afterwards.
 */
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "async/ManualExecutor.h"
#include "async/NotificationCenter.h"
#include "platform/MemoryDefaults.h"
#include "platform/posix/FileDefaults.h"

namespace nocturo::platform {
namespace {

namespace fs = std::filesystem;

class DefaultsTest : public testing::Test {
protected:
    DefaultsTest()
    {
        // mkdtemp fills in the XXXXXX in place, so the pattern has to be a writable array rather
        // than a string literal.
        char pattern[] = "/tmp/nocturo-defaults-XXXXXX";
        folder = ::mkdtemp(pattern);
        // The nocturo subfolder does not exist yet; the file tests expect the store to create it
        // with mode 0700.
        file = folder / "nocturo" / "defaults.json";
    }
    ~DefaultsTest() override { fs::remove_all(folder); }

    // Reads the whole file, or gives an empty string if it cannot be opened.
    std::string read(const fs::path& path) const
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The keys each change notification named, in order.
    std::vector<std::string> notified()
    {
        std::vector<std::string> keys;
        // The observer is added after the writes and still sees them, because posted notifications
        // are only delivered once runUntilIdle runs the queued work.
        auto observation = center.addObserver(Defaults::didChangeNotification, std::nullopt,
            [&](const async::Notification& n) { keys.push_back(*n.object); });
        executor.runUntilIdle();
        return keys;
    }

    async::ManualExecutor executor;
    async::ExecutorScope scope { executor };
    async::NotificationCenter center;
    fs::path folder;
    fs::path file;
};

TEST_F(DefaultsTest, TypedReadsOfStoredRegisteredAndAbsentValues)
{
    MemoryDefaults defaults;
    defaults.registerDefaults({ { "desktopPipEnabled", true }, { "interval", std::int64_t { 30 } } });
    EXPECT_TRUE(defaults.boolean("desktopPipEnabled"));
    EXPECT_FALSE(defaults.boolean("openedWebSetup.v1")); // absent reads false
    EXPECT_EQ(defaults.integer("interval"), 30);
    EXPECT_EQ(defaults.integer("absent"), 0);
    EXPECT_EQ(defaults.string("absent"), std::nullopt);
    // Registered values sit beneath stored ones and never appear in persisted().
    EXPECT_TRUE(defaults.persisted().empty()); // registered values are not stored

    defaults.setBoolean("desktopPipEnabled", false);
    defaults.setNumber("ratio", 2.75);
    defaults.setNumber("huge", 1e300);
    defaults.setString("name", "Ada");
    EXPECT_FALSE(defaults.boolean("desktopPipEnabled"));
    EXPECT_DOUBLE_EQ(defaults.number("ratio"), 2.75);
    // integer() truncates a stored double: 2.75 reads as 2.
    EXPECT_EQ(defaults.integer("ratio"), 2);
    // A double far outside the int64 range reads as 0 rather than being converted.
    EXPECT_EQ(defaults.integer("huge"), 0);
    EXPECT_EQ(defaults.string("name"), "Ada");
    // A read of the wrong type gives no value even though the key exists.
    EXPECT_EQ(defaults.string("ratio"), std::nullopt);

    defaults.remove("desktopPipEnabled");
    // Removing the stored false uncovers the registered true again.
    EXPECT_TRUE(defaults.boolean("desktopPipEnabled")); // the registered default shows again
}

TEST_F(DefaultsTest, EveryWriteNotifiesWithItsKey)
{
    FileDefaults defaults(file, &center);
    defaults.setBoolean("screenEffectsEnabled", true);
    // Writes are not compared with the current value, so each one posts.
    defaults.setBoolean("screenEffectsEnabled", true); // equal value: still a change
    // Removing an absent key also posts a change.
    defaults.remove("absent");
    defaults.setString("name", "Ada");
    EXPECT_EQ(notified(),
        (std::vector<std::string> { "screenEffectsEnabled", "screenEffectsEnabled", "absent", "name" }));
}

TEST_F(DefaultsTest, FileKeepsTypesPrivatelyAndLeavesRegisteredValuesOut)
{
    {
        FileDefaults defaults(file, &center);
        defaults.registerDefaults({ { "desktopPipEnabled", true } });
        defaults.setBoolean("flag", true);
        defaults.setInteger("count", 3);
        defaults.setNumber("whole", 2.0);
        defaults.setString("text", "a \"quoted\" line\n");
    }
    // The store above has been destroyed, so the file is read only after that store is gone.
    const auto text = read(file);
    EXPECT_EQ(text.find("desktopPipEnabled"), std::string::npos);
    struct stat info { };
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The file is readable and writable only by its owner, and its folder is 0700.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A new store built from the same file must read back each type as written: bool, int64,
    // double and a string with quotes and a newline.
    FileDefaults reopened(file);
    EXPECT_EQ(reopened.value("flag"), Defaults::Value(true));
    EXPECT_EQ(reopened.value("count"), Defaults::Value(std::int64_t { 3 }));
    EXPECT_EQ(reopened.value("whole"), Defaults::Value(2.0)); // stays a double
    EXPECT_EQ(reopened.string("text"), "a \"quoted\" line\n");
    // value() is empty because registered values were never written to the file.
    EXPECT_FALSE(reopened.value("desktopPipEnabled"));
    // Only the file itself is left in the folder: no temporary files.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(DefaultsTest, AFileSizeLimitFailsTheWriteWithoutEndingTheProcess)
{
    // A short-lived store writes kept first, so there is earlier content the failing write must
    // leave intact.
    FileDefaults(file).setString("kept", "before");
    // In a child: the limit and the signal's default action must not reach this test process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ at its default action, writing past the limit would end the child by
        // signal; the parent's WIFSIGNALED check shows the store's write never got that far.
        std::signal(SIGXFSZ, SIG_DFL);
        // A 64-byte limit is far below the 4096-character string, so the write cannot succeed.
        const struct ::rlimit limit {
            64, 64
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        FileDefaults(file).setString("big", std::string(4096, 'x'));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child exits with 0 whether or not its write failed; only death by signal fails the test.
    EXPECT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
    // The value written before the failed write is still there.
    EXPECT_EQ(FileDefaults(file).string("kept"), "before");
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1)
        << "no temporary file stays";
}

TEST_F(DefaultsTest, TwoInstancesSeeEachOthersWrites)
{
    FileDefaults first(file);
    FileDefaults second(file);
    first.setString("a", "one");
    EXPECT_EQ(second.string("a"), "one");
    // second writes after first has added a; if second saved an older view of the file, a would be
    // gone.
    second.setString("b", "two"); // must not lose the first instance's write
    EXPECT_EQ(first.string("a"), "one");
    EXPECT_EQ(first.string("b"), "two");
    second.remove("a");
    // Removals cross between instances as well.
    EXPECT_EQ(first.string("a"), std::nullopt);
}

TEST_F(DefaultsTest, UnreadableFileIsSetAsideAndTheStoreStartsEmpty)
{
    // Nesting past the JSON reader's limit is as unreadable as a broken file.
    const std::string deep = "{\"flag\": " + std::string(600, '[') + std::string(600, ']') + "}";
    for (const std::string& bad :
        { std::string("{\"flag\": tru"), std::string("[1, 2]"), std::string("\xff\xfe"), deep }) {
        // Each round starts from a fresh folder holding the bad file and an older file already at
        // the .unreadable name.
        fs::remove_all(folder / "nocturo");
        fs::create_directories(file.parent_path());
        std::ofstream(file) << bad;
        std::ofstream(fs::path(file) += ".unreadable") << "an older one";

        FileDefaults defaults(file);
        EXPECT_FALSE(defaults.boolean("flag"));
        // setAside() names where the bad file went; the older .unreadable file is left alone, so
        // the new one has to take another name.
        ASSERT_TRUE(defaults.setAside()) << bad;
        EXPECT_EQ(read(*defaults.setAside()), bad); // kept, next to the older one
        EXPECT_EQ(read(fs::path(file) += ".unreadable"), "an older one");
        // After the bad file is set aside, writes go to a new file that reopens cleanly.
        defaults.setBoolean("flag", true);
        EXPECT_TRUE(FileDefaults(file).boolean("flag"));
    }
}

} // namespace
} // namespace nocturo::platform
