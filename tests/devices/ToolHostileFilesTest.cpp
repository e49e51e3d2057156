// Settings files as a bad day and a careless user leave them: byte-order marks, values left open, NUL
// bytes, junk where the backup goes, and writes killed half-way. Every file the update writes must read
// back with a real parser, and nothing of ours may stay behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "base/Json.h"
#include "devices/LocalTools.h"
#include "devices/ToolFixture.h"
#include "devices/ToolSetup.h"
#include "devices/ToolTemplates.h"

namespace nocturo {
namespace {

using base::Json;
using test::deviceKey;
using test::ToolHome;
using Problem = ToolSetup::Problem;

const std::string keyA = deviceKey("abcdefgh2345");
const std::string keyB = deviceKey("zzzzzzzz7777", 'B');
const std::string bom = "\xEF\xBB\xBF";

std::optional<Problem::Kind> update(const ToolHome& home, const std::string& client, const std::string& key)
{
    try {
        ToolSetup::update(ToolTemplates::setup(client, key), client, home.path());
    } catch (const Problem& problem) {
        return problem.kind();
    }
    return std::nullopt;
}

TEST(ToolHostileFilesTest, MarksOpenValuesAndNulBytesAreReadOrRefusedNeverMangled)
{
    const std::string ours = ToolTemplates::setup("codex", keyA)["configToml"];
    struct Row {
        std::string client;
        std::string text;
        std::optional<Problem::Kind> expected;
    };
    const Row rows[] = {
        // A byte-order mark hides nothing: our table is found and replaced, another one is refused.
        { "codex", bom + ours + "\n", std::nullopt },
        { "codex", bom + "model = \"o3\"\n", std::nullopt },
        { "codex", bom + "[otel]\nexporter = \"otlp\"\n", Problem::otherTelemetry },
        { "codex", bom + "otel.exporter = \"x\"\n", Problem::otherTelemetry },
        // A value still open at the end of the file would swallow a table added after it.
        { "codex", "a = {\n", Problem::unreadable },
        { "codex", "a = [\n", Problem::unreadable },
        { "codex", "a = \"\"\"\n", Problem::unreadable },
        { "codex", "a = '''\n", Problem::unreadable },
        { "codex", "[profile]\nx = [ 1, { y = 2 },\n", Problem::unreadable },
        { "codex", ours + "\n\n[profile]\nnotes = \"\"\"\nopen\n", Problem::unreadable },
        // Text after a NUL byte is text all the same: no JSON.
        { "claude", std::string("{\"a\":1}\0{\"b\":2}", 15), Problem::unreadable },
        { "cursor", std::string("{\"version\":1}\0", 14), Problem::unreadable },
        { "antigravity", std::string("{}\0\n", 4), Problem::unreadable },
    };
    std::vector<ToolHome> homes(std::size(rows));
    std::vector<std::filesystem::path> tomlFiles;
    std::vector<std::filesystem::path> jsonFiles;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        const auto file = *ToolSetup::file(row.client, homes[i].path());
        homes[i].put(file.lexically_relative(homes[i].path()).string(), row.text);
        EXPECT_EQ(update(homes[i], row.client, keyB), row.expected) << row.text;
        if (row.expected) {
            EXPECT_EQ(ToolHome::read(file), row.text) << "refused files stay as they were";
            continue;
        }
        EXPECT_EQ(update(homes[i], row.client, keyB), std::nullopt) << row.text;
        const std::string written = ToolHome::read(file);
        EXPECT_NE(written.rfind(bom, 0), 0u) << "every TOML reader takes the file without the mark";
        (row.client == "codex" ? tomlFiles : jsonFiles).push_back(file);
    }

    const auto toml = test::parsedBy("tomllib", tomlFiles);
    ASSERT_EQ(toml.size(), tomlFiles.size());
    for (std::size_t i = 0; i < toml.size(); ++i) {
        ASSERT_NE(toml[i].rfind("error", 0), 0u) << ToolHome::read(tomlFiles[i]) << "\n" << toml[i];
        EXPECT_NE(Json::parse(toml[i])["otel"].dump().find(keyB), std::string::npos) << toml[i];
    }
    const auto json = test::parsedBy("json", jsonFiles);
    ASSERT_EQ(json.size(), jsonFiles.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        EXPECT_NE(json[i].rfind("error", 0), 0u) << json[i];
    }
}

TEST(ToolHostileFilesTest, OnlyARealCopyCountsAsTheBackup)
{
    const std::string original = "{\"model\":\"opus\"}";
    struct Row {
        std::string what;
        std::function<void(const std::filesystem::path& backup)> lay;
        bool refused; // the backup path can't hold a copy, so the settings stay as they were
    };
    const Row rows[] = {
        { "a pipe", [](const auto& backup) { ::mkfifo(backup.c_str(), 0600); }, true },
        { "a link to /dev/null",
            [](const auto& backup) { std::filesystem::create_symlink("/dev/null", backup); }, true },
        { "a folder", [](const auto& backup) { std::filesystem::create_directory(backup); }, true },
        { "an empty file", [](const auto& backup) { std::ofstream { backup }; }, false },
        { "a link to nowhere", [](const auto& backup) { std::filesystem::create_symlink("gone", backup); },
            true },
    };
    for (const Row& row : rows) {
        ToolHome home;
        const auto file = home.put(".claude/settings.json", original);
        const auto backup = ToolSetup::backupPath(file);
        row.lay(backup);
        const auto outcome = update(home, "claude", keyA);
        if (row.refused) {
            EXPECT_EQ(outcome, Problem::unreadable) << row.what;
            EXPECT_EQ(ToolHome::read(file), original) << row.what;
        } else {
            EXPECT_EQ(outcome, std::nullopt) << row.what;
            EXPECT_EQ(ToolHome::read(backup), original) << row.what;
            EXPECT_NE(ToolHome::read(file).find(keyA), std::string::npos) << row.what;
        }
    }
}

// Our temporary files among `folder`'s names.
std::size_t temporaries(const std::filesystem::path& folder)
{
    std::size_t count = 0;
    for (const std::string& name : ToolHome::names(folder)) {
        count += name.find(".duskward-") != std::string::npos && name.front() == '.' ? 1 : 0;
    }
    return count;
}

TEST(ToolHostileFilesTest, WritesKilledHalfWayLeaveNoTemporaryForLong)
{
    ToolHome home;
    const std::filesystem::path folders[]
        = { home / ".claude", home / ".codex", home / "Documents/Cline/Hooks" };
    std::mt19937 random(28);
    std::uniform_int_distribution<int> delayUs(1'000, 40'000);
    std::size_t killedWithLeftovers = 0;
    std::size_t most = 0;
    for (int round = 0; round < 200; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) {
                for (const char* client : { "claude", "codex", "cline" }) {
                    update(home, client, i % 2 ? keyA : keyB);
                }
            }
        }
        ::usleep(static_cast<useconds_t>(delayUs(random)));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        std::size_t found = 0;
        for (const auto& folder : folders) {
            // At most the one the kill just cut off: every write clears those before it.
            most = std::max(most, temporaries(folder));
            found += temporaries(folder);
        }
        killedWithLeftovers += found > 0 ? 1 : 0;
    }
    RecordProperty("killsLeavingATemporary", std::to_string(killedWithLeftovers));
    EXPECT_LE(most, 1u);

    // The next scan clears what the last kill left.
    LocalTools::scan(home.path());
    for (const auto& folder : folders) {
        EXPECT_EQ(temporaries(folder), 0u) << folder;
    }
}

} // namespace
} // namespace nocturo
