/*
 * Runs ToolSetup::update with ToolTemplates output against a scratch home. It checks that each
 * client's settings are created private, merged with what the user had, backed up once, left
 * untouched on refusal, and rewritten only when a member the merge owns differs. problemOf turns a
 * thrown ToolSetup::Problem into its kind, and the fixture wraps update around one ToolHome. Other
 * tests call the lower-level pieces directly: mergeCodex for placing the TOML table, writeCline
 * for script entries, mentionsOurDomain and mentionsOurService for recognising the service,
 * message for user-facing sentences, and installed and file for locating tools. NoRoomForBackups
 * replaces PrivateFile's calls so that only the backup's temporary file or the folder flush fails.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdio>

#include "account/BuildSettings.h"
#include "devices/PrivateFile.h"
#include "devices/ToolFixture.h"
#include "devices/ToolSetup.h"
#include "devices/ToolTemplates.h"

namespace nocturo {
namespace {

using base::Json;
using test::deviceKey;
using test::ToolHome;

// The two keys differ in prefix and fill, so updating with the other key is always a real change.
const std::string keyA = deviceKey("abcdefgh2345");
const std::string keyB = deviceKey("zzzzzzzz7777", 'B');
const std::string api = BuildSettings::current().apiEndpoint;

// The problem an update ends with, or none.
std::optional<ToolSetup::Problem::Kind> problemOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const ToolSetup::Problem& problem) {
        return problem.kind();
    }
    return std::nullopt;
}

class ToolSetupTest : public ::testing::Test {
protected:
    // Returns update's own answer: true when the file was rewritten, false when nothing changed.
    bool update(const std::string& client, const std::string& key = keyA)
    {
        return ToolSetup::update(ToolTemplates::setup(client, key), client, home.path());
    }
    std::optional<ToolSetup::Problem::Kind> refusal(const std::string& client, const std::string& key = keyA)
    {
        return problemOf([&] { update(client, key); });
    }
    Json object(const std::string& relative) const
    {
        return base::parseJson(ToolHome::read(home / relative));
    }

    ToolHome home;
};

TEST_F(ToolSetupTest, FirstClaudeUpdateMakesThePrivateFileAndASecondChangesNothing)
{
    // With no file present, the update creates one but makes no backup, since there were no
    // earlier bytes to keep.
    EXPECT_TRUE(update("claude"));
    const auto file = home / ".claude/settings.json";
    EXPECT_EQ(ToolHome::mode(file), 0600u);
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".before-duskward"));
    const Json written = object(".claude/settings.json");
    EXPECT_TRUE(written.contains("env") && written.contains("hooks") && written.contains("statusLine"));
    const std::string text = ToolHome::read(file);
    // The pretty form ends with a newline, indents two spaces, puts " : " between key and value,
    // and leaves slashes in URLs unescaped.
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find("\n  \"env\" : {\n    \"CLAUDE_CODE_ENABLE_TELEMETRY\" : \"1\","), std::string::npos);
    EXPECT_NE(text.find(api + "/v1/otlp"), std::string::npos) << "slashes are not escaped";

    struct ::stat before { };
    ::stat(file.c_str(), &before);
    // Same key, same content: update answers false, and the unchanged inode shows no replacement
    // file was renamed into place.
    EXPECT_FALSE(update("claude"));
    struct ::stat after { };
    ::stat(file.c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(ToolSetupTest, ClaudeKeepsTheUsersSettingsAndHooksAndWritesKeysSorted)
{
    // The user's own OTEL_METRICS_EXPORTER of "otlp" is accepted, as the matching refusal row also
    // shows.
    const std::string original
        = R"({"model":"opus","env":{"EDITOR":"vim","OTEL_METRICS_EXPORTER":"otlp"},)"
          R"("hooks":{"Stop":[{"hooks":[{"type":"command","command":"say done"}]}],)"
          R"("PreToolUse":[{"matcher":"x"}]},"statusLine":{"type":"command","command":"mine"}})";
    home.put(".claude/settings.json", original, 0644);
    EXPECT_TRUE(update("claude"));
    Json merged = object(".claude/settings.json");
    std::vector<std::string> keys;
    for (const auto& [k, v] : merged.items()) {
        keys.push_back(k);
    }
    // Top-level keys come back in sorted order, whatever order the user wrote them in.
    EXPECT_EQ(keys, (std::vector<std::string> { "env", "hooks", "model", "statusLine" }));
    EXPECT_EQ(merged["env"].begin().key(), "CLAUDE_CODE_ENABLE_TELEMETRY");
    EXPECT_EQ(merged["env"]["EDITOR"], "vim");
    EXPECT_EQ(merged["env"]["DUSKWARD_KEY"], keyA);
    // The user's Stop group stays first and the merge adds one group of its own, giving two.
    EXPECT_EQ(merged["hooks"]["Stop"].size(), 2u);
    EXPECT_EQ(merged["hooks"]["Stop"][0]["hooks"][0]["command"], "say done");
    // A hook list the merge does not set, here PreToolUse, is kept exactly as written.
    EXPECT_EQ(merged["hooks"]["PreToolUse"], Json::parse(R"([{"matcher":"x"}])"));
    EXPECT_EQ(merged["statusLine"]["command"], "mine") << "the user's own status line stays";

    // The backup keeps the first bytes through later changes.
    const auto backup = home / ".claude/settings.json.before-duskward";
    // The backup holds the first bytes seen, and is 0600 even though the original was 0644.
    EXPECT_EQ(ToolHome::read(backup), original);
    EXPECT_EQ(ToolHome::mode(backup), 0600u);

    // A new key replaces our entries instead of adding more; a user's group after ours moves first.
    Json edited = merged;
    // The user's "late" group now follows ours. After updating with keyB, our group moves to the
    // end (index 2) and "late" sits at index 1, so there are three groups and not four.
    edited["hooks"]["Stop"].push_back(Json::parse(R"({"hooks":[{"type":"command","command":"late"}]})"));
    home.put(".claude/settings.json", ToolSetup::prettyJson(edited));
    EXPECT_TRUE(update("claude", keyB));
    merged = object(".claude/settings.json");
    ASSERT_EQ(merged["hooks"]["Stop"].size(), 3u);
    EXPECT_EQ(merged["hooks"]["Stop"][1]["hooks"][0]["command"], "late");
    EXPECT_NE(merged["hooks"]["Stop"][2].dump().find(api), std::string::npos);
    // UserPromptSubmit still has one entry: the new key replaced our hook instead of adding a
    // second one.
    EXPECT_EQ(merged["hooks"]["UserPromptSubmit"].size(), 1u);
    EXPECT_EQ(merged["env"]["DUSKWARD_KEY"], keyB);
    // A later rewrite never replaces the backup taken before the first change.
    EXPECT_EQ(ToolHome::read(backup), original);
}

TEST_F(ToolSetupTest, OurOwnStatusLineIsReplaced)
{
    // A status line whose command mentions the API endpoint counts as ours, so it is replaced,
    // unlike the user's "mine" above.
    home.put(".claude/settings.json",
        R"({"statusLine":{"type":"command","command":"curl )" + api + R"(/v1/statusline old"}})");
    EXPECT_TRUE(update("claude"));
    EXPECT_TRUE(ToolSetup::sameJson(object(".claude/settings.json")["statusLine"],
        ToolTemplates::setup("claude", keyA)["settings"]["statusLine"]));
}

TEST_F(ToolSetupTest, RefusalsLeaveFileAndBackupUntouched)
{
    using P = ToolSetup::Problem;
    struct Row {
        std::string client;
        std::string relative;
        std::string text;
        std::optional<P::Kind> expected;
    };
    // Telemetry pointing elsewhere, including a host that only starts with the API endpoint, is
    // otherTelemetry. A wrong shape or invalid JSON is unreadable. A whitespace-only file is taken
    // as empty and passes.
    const Row rows[] = {
        { "claude", ".claude/settings.json",
            R"({"env":{"OTEL_EXPORTER_OTLP_ENDPOINT":"https://collector.example"}})", P::otherTelemetry },
        { "claude", ".claude/settings.json", R"({"env":{"OTEL_LOGS_EXPORTER":"otlp"}})", P::otherTelemetry },
        { "claude", ".claude/settings.json",
            R"({"env":{"OTEL_EXPORTER_OTLP_METRICS_ENDPOINT":")" + api + R"(.evil.example/x"}})",
            P::otherTelemetry },
        { "claude", ".claude/settings.json", R"({"env":"x"})", P::unreadable },
        { "claude", ".claude/settings.json", R"([1])", P::unreadable },
        { "claude", ".claude/settings.json", R"({"a":1,})", P::unreadable },
        { "claude", ".claude/settings.json", R"({"hooks":{"Stop":{}}})", P::unreadable },
        { "cursor", ".cursor/hooks.json", R"({"version":2})", P::unreadable },
        { "cursor", ".cursor/hooks.json", R"({"hooks":[]})", P::unreadable },
        { "claude", ".claude/settings.json", " \n\t\n", std::nullopt },
        { "claude", ".claude/settings.json", R"({"env":{"OTEL_METRICS_EXPORTER":"otlp"}})", std::nullopt },
    };
    // A fresh home per row, so no backup from an earlier row can hide a refused row that wrongly
    // made one.
    for (const Row& row : rows) {
        ToolHome fresh;
        const auto file = fresh.put(row.relative, row.text);
        const auto backup = file.string() + ".before-duskward";
        const auto outcome = problemOf(
            [&] { ToolSetup::update(ToolTemplates::setup(row.client, keyA), row.client, fresh.path()); });
        EXPECT_EQ(outcome, row.expected) << row.text;
        if (row.expected) {
            EXPECT_EQ(ToolHome::read(file), row.text);
            // A refusal comes before any backup, so none exists afterwards.
            EXPECT_FALSE(std::filesystem::exists(backup));
        }
    }
}

TEST_F(ToolSetupTest, CursorAndAntigravityMerge)
{
    // The hooks file gets version 1 and keeps the user's "extra". Its stop list gets our entry
    // after "mine", so it holds two.
    home.put(".cursor/hooks.json", R"({"hooks":{"stop":[{"command":"mine"}]},"extra":true})");
    EXPECT_TRUE(update("cursor"));
    Json cursor = object(".cursor/hooks.json");
    EXPECT_EQ(cursor["version"], 1);
    EXPECT_EQ(cursor["extra"], true);
    EXPECT_EQ(cursor["hooks"]["stop"].size(), 2u);
    EXPECT_EQ(cursor["hooks"]["beforeSubmitPrompt"].size(), 1u);

    // The merge replaces the whole "duskward" member, dropping its "Old" list, and leaves the
    // user's "other" member alone.
    home.put(".gemini/config/hooks.json", R"({"other":{"Stop":[]},"duskward":{"Old":[1]}})");
    EXPECT_TRUE(update("antigravity"));
    Json antigravity = object(".gemini/config/hooks.json");
    EXPECT_EQ(antigravity["other"], Json::parse(R"({"Stop":[]})"));
    EXPECT_TRUE(ToolSetup::sameJson(
        antigravity["duskward"], ToolTemplates::setup("antigravity", keyA)["hooks"]["duskward"]));
    // A second update finds the owned member already equal and writes nothing.
    EXPECT_FALSE(update("antigravity"));
}

// An update compares only the members its merge sets: any one of them gone from the file is written
// back, while the user's own members may change freely without a rewrite.
TEST_F(ToolSetupTest, EachMemberTheMergeSetsIsPutBackAndTheUsersOwnAreLeftAlone)
{
    struct Row {
        const char* client;
        const char* file;
        std::vector<std::string> ours;
    };
    const std::vector<Row> rows {
        { "claude", ".claude/settings.json", { "env", "hooks", "statusLine" } },
        { "cursor", ".cursor/hooks.json", { "version", "hooks" } },
        { "antigravity", ".gemini/config/hooks.json", { "duskward" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.client);
        // Each client starts from a file holding only a member of the user's, so the merge adds
        // every owned member.
        home.put(row.file, R"({"mine":{"kept":[1,2]}})");
        ASSERT_TRUE(update(row.client));
        const Json merged = object(row.file);
        for (const std::string& member : row.ours) {
            SCOPED_TRACE(member);
            Json without = merged;
            without.erase(member);
            // A compact dump differs from the pretty form, but only the missing member decides the
            // rewrite, and sameJson compares values, not text.
            home.put(row.file, without.dump());
            EXPECT_TRUE(update(row.client));
            EXPECT_TRUE(ToolSetup::sameJson(object(row.file), merged));
        }
        Json changed = merged;
        changed["mine"]["kept"].push_back(3);
        home.put(row.file, changed.dump());
        // Growing the user's own list from two items to three does not count as a change, and the
        // edit survives.
        EXPECT_FALSE(update(row.client));
        EXPECT_EQ(object(row.file)["mine"]["kept"].size(), 3u);
    }
}

TEST_F(ToolSetupTest, TheUsersNumbersAreWrittenBackAsTheyWere)
{
    // Very large integers, values outside the 64-bit range, negative zeros, exponents and trailing
    // zeros, each of which must come back spelled as written.
    const std::string numbers[] = { "123456789012345678901234567890", "-0", "1e5", "2E-3", "1.50", "-0.0",
        "1.0", "18446744073709551616", "-9223372036854775809", "7", "-12" };
    std::string list;
    for (const std::string& number : numbers) {
        list += (list.empty() ? "" : ",") + number;
    }
    // The result is {"model":{"budget":<first number>,"all":[<all numbers>]},"env":{...}}, so
    // numbers appear both as a single value and inside a list.
    home.put(".claude/settings.json",
        R"({"model":{"budget":)" + list.substr(0, list.find(',')) + R"(,"all":[)" + list
            + R"(]},"env":{"EDITOR":"vim"}})");
    EXPECT_TRUE(update("claude"));
    const std::string written = ToolHome::read(home / ".claude/settings.json");
    EXPECT_NE(written.find("\"budget\" : 123456789012345678901234567890"), std::string::npos) << written;
    std::string expected;
    for (const std::string& number : numbers) {
        // In the pretty form the list items sit six spaces deep and the closing bracket four, one
        // entry per line.
        expected += (expected.empty() ? "" : ",\n") + std::string(6, ' ') + number;
    }
    EXPECT_NE(written.find("[\n" + expected + "\n    ]"), std::string::npos) << written;
    // If a kept number were re-spelled, it would differ from itself on the next read and force
    // another rewrite.
    EXPECT_FALSE(update("claude")) << "the kept numbers compare equal to themselves";

    // A Cursor file whose version is written 1.0 is version 1.
    home.put(".cursor/hooks.json", R"({"version":1.0,"hooks":{},"limits":[1e2,-0]})");
    // The merge sets version, so 1.0 becomes 1. The user's limits keep their spellings 1e2 and -0.
    EXPECT_TRUE(update("cursor"));
    const std::string cursor = ToolHome::read(home / ".cursor/hooks.json");
    EXPECT_NE(cursor.find("\"version\" : 1\n"), std::string::npos) << cursor;
    EXPECT_NE(cursor.find("1e2,\n    -0\n"), std::string::npos) << cursor;
}

TEST_F(ToolSetupTest, NothingChangedStillTightensFileAndBackup)
{
    // After a first update, the file is loosened to 0644 and a 0644 backup is put beside it.
    ASSERT_TRUE(update("cursor"));
    const auto file = home / ".cursor/hooks.json";
    const auto backup = home / ".cursor/hooks.json.before-duskward";
    home.put(".cursor/hooks.json.before-duskward", "old", 0644);
    ::chmod(file.c_str(), 0644);
    const std::string before = ToolHome::read(file);
    // Nothing in the content differs, so update answers false, yet both file and backup are
    // brought back to 0600.
    EXPECT_FALSE(update("cursor"));
    EXPECT_EQ(ToolHome::read(file), before);
    EXPECT_EQ(ToolHome::mode(file), 0600u);
    EXPECT_EQ(ToolHome::mode(backup), 0600u);
}

// Real calls, but the disk is full for the backup file, or its folder can't be flushed.
class NoRoomForBackups : public PrivateFile::Calls {
public:
    // When false, writes to the backup's temporary file fail with ENOSPC. When true, the write
    // succeeds and flushing a folder fails with EIO.
    bool failFolderSync = false;

    int open(const char* path, int flags, mode_t mode) override
    {
        // Descriptors are reused: each open says afresh which file a number stands for.
        const int fd = Calls::open(path, flags, mode);
        // The backup's temporary name contains ".before-duskward.duskward-". A descriptor number
        // reopened for some other path clears the match, so a reused number is never mistaken for
        // the backup.
        backupFd = std::string_view(path).find(".before-duskward.duskward-") != std::string_view::npos ? fd
            : fd == backupFd                                                                           ? -1
                             : backupFd;
        // Any open with O_DIRECTORY is taken as the folder flush. Reuse of that number for
        // something else clears it the same way.
        folderFd = (flags & O_DIRECTORY) != 0 ? fd : fd == folderFd ? -1 : folderFd;
        return fd;
    }
    ssize_t write(int fd, const void* bytes, size_t count) override
    {
        if (fd == backupFd && !failFolderSync) {
            errno = ENOSPC;
            return -1;
        }
        return Calls::write(fd, bytes, count);
    }
    int fsync(int fd) override
    {
        if (fd == folderFd && failFolderSync) {
            errno = EIO;
            return -1;
        }
        return Calls::fsync(fd);
    }

private:
    int backupFd = -1;
    int folderFd = -1;
};

TEST_F(ToolSetupTest, NoRewriteWithoutACompleteBackup)
{
    struct Row {
        std::string client;
        std::string relative;
        std::string text;
    };
    const Row rows[] = {
        { "claude", ".claude/settings.json", R"({"model":"opus"})" },
        { "codex", ".codex/config.toml", "model = \"o3\"\n" },
        { "antigravity", ".gemini/config/hooks.json", R"({"other":{}})" },
        { "cursor", ".cursor/hooks.json", R"({"hooks":{}})" },
    };
    // Both failure modes are run against every client's file format.
    for (const bool folderSync : { false, true }) {
        for (const Row& row : rows) {
            ToolHome fresh;
            const auto file = fresh.put(row.relative, row.text, 0644);
            NoRoomForBackups calls;
            calls.failFolderSync = folderSync;
            // Installed only around the update and cleared straight after, so the checks below
            // read through real calls.
            PrivateFile::use(&calls);
            EXPECT_THROW(ToolSetup::update(ToolTemplates::setup(row.client, keyA), row.client, fresh.path()),
                std::system_error)
                << row.client;
            PrivateFile::use(nullptr);
            // The original bytes and its 0644 mode both stay, so neither the rewrite nor the
            // tightening happened.
            EXPECT_EQ(ToolHome::read(file), row.text) << row.client;
            EXPECT_EQ(ToolHome::mode(file), 0644u) << row.client;
            const auto names = ToolHome::names(file.parent_path());
            const std::string name = file.filename().string();
            // The backup may or may not have been completed, but only the file and at most its
            // backup remain, with no temporary name.
            EXPECT_TRUE(names == std::vector<std::string> { name }
                || names == (std::vector<std::string> { name, name + ".before-duskward" }))
                << row.client << ": no temporary file stays";
        }
    }
}

TEST_F(ToolSetupTest, RecognisesTheServiceByEndpointOrMarker)
{
    const auto& settings = BuildSettings::current();
    struct Row {
        std::string text;
        bool ours;
    };
    // The endpoint followed by a path, a quote or a space is ours. A longer host or an added port
    // is not. The sibling endpoint counts, and so does a comment marker with the matching web
    // host.
    const Row rows[] = {
        { api, true },
        { api + "/v1/hook", true },
        { "\"" + api + "\"", true },
        { api + " x", true },
        { api + ".evil.example", false },
        { api + ":8443/x", false },
        { settings.siblingApiEndpoint + "/v1", true },
        { "# Nocturo (" + settings.webHost() + "): hi", true },
        { "# Duskward (" + settings.siblingWebHost + "):", true },
        { "# Nocturo (" + settings.siblingWebHost + "):", false },
        { "", false },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ToolSetup::mentionsOurDomain(row.text), row.ours) << row.text;
    }
    // A nested string value holding the endpoint counts, as does a bare string. A JSON value
    // without one does not.
    EXPECT_TRUE(ToolSetup::mentionsOurService(Json { { "url", api + "/x" } }));
    EXPECT_TRUE(ToolSetup::mentionsOurService(Json(api)));
    EXPECT_FALSE(ToolSetup::mentionsOurService(Json { { "a", 1 } }));
}

TEST_F(ToolSetupTest, CodexTableIsPlacedByLineRules)
{
    const std::string ours = ToolTemplates::setup("codex", keyA)["configToml"];
    const std::string newer = ToolTemplates::setup("codex", keyB)["configToml"];
    const std::string user = "[profile]\nmodel = \"o3\"";
    struct Row {
        std::string current;
        std::string merged; // with the newer table
    };
    // For example, a user table followed by four newlines comes back with one blank line and then
    // our table. "# [otel]" is a comment, not a header. An old table of ours is replaced where it
    // stood, together with a subtable directly after it.
    const Row rows[] = {
        { "", newer + "\n" },
        { "\n\n", newer + "\n" },
        { user, user + "\n\n" + newer + "\n" },
        { user + "\n\n\n\n", user + "\n\n" + newer + "\n" },
        { "# [otel]\n" + user, "# [otel]\n" + user + "\n\n" + newer + "\n" },
        { ours + "\n", newer + "\n" },
        { ours + "\n\n\n" + user + "\n", newer + "\n\n" + user + "\n" },
        { user + "\n\n" + ours + "\n[otel.extra]\nx = 1\n", user + "\n\n" + newer + "\n" },
        { "[otel]\nendpoint = \"" + BuildSettings::current().siblingApiEndpoint + "/x\"\n", newer + "\n" },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ToolSetup::mergeCodex(row.current, newer), row.merged) << row.current;
        // Merging the result again gives the same text, so repeated updates never drift.
        EXPECT_EQ(ToolSetup::mergeCodex(row.merged, newer), row.merged) << "again: " << row.current;
    }

    // A foreign exporter, a dotted key, an inline table, or a subtable after a user table all
    // refuse with otherTelemetry.
    const std::string other
        = "[otel]\nexporter = { otlp-http = { endpoint = \"https://collector.example\" } }\n";
    for (const std::string& current : { other, user + "\n  otel.exporter = \"x\"\n",
             std::string("otel = { }\n"), ours + "\n\n" + user + "\n[otel.more]\n" }) {
        EXPECT_EQ(
            problemOf([&] { ToolSetup::mergeCodex(current, ours); }), ToolSetup::Problem::otherTelemetry)
            << current;
    }
}

std::vector<std::string> parsedToml(const std::vector<std::filesystem::path>& files)
{
    return test::parsedBy("tomllib", files);
}

TEST_F(ToolSetupTest, CodexMergeKeepsEveryValidFileValid)
{
    const std::string ours = ToolTemplates::setup("codex", keyA)["configToml"];
    // Everything after our header line, so the tests below can put that body under other spellings
    // of the same header.
    const std::string body = ours.substr(ours.find('\n'));
    const std::string user = "[profile]\nmodel = \"o3\"\n";
    // Header spellings with spaces, tabs, quotes, arrays of tables and CRLF line ends, plus
    // look-alike headers inside strings and arrays. Each must still parse after the merge.
    const std::string current[] = {
        "[ otel ]" + body + "\n",
        "[[otel]]" + body + "\n\n" + user,
        "[\totel\t]  # ours" + body + "\n",
        "[\"otel\"]" + body + "\n",
        "['otel']" + body + "\n[ otel . extra ]\nx = 1\n\n" + user,
        "[[ otel . exporters ]]" + body + "\n",
        user + "[otel]" + body + "\r\n[[profiles]]\r\nname = \"a\"\r\n",
        // Look-alikes inside values are not headers or keys.
        "notes = \"\"\"\n[otel]\notel.x = 1\n\"\"\"\n",
        "notes = '''\n[ otel ]\n'''\n" + user,
        "rules = [\n  [\"otel\"]\n]\n",
        "rules = [\n  \"\"\"\n[otel]\"\"\", { a = [\n[1]] },\n]\n" + user,
        "a = \"\"\"x\"\"\"\"\"  # five quotes close it\n[otel]" + body + "\n",
        "escaped = \"\\\"\"\n[otel]" + body + "\n",
    };
    // Foreign telemetry under quoted, spaced or escaped key spellings is refused just like the
    // plain form.
    const std::string refused[] = {
        "[ otel ]\nexporter = \"otlp\"\n",
        "[[otel]]\nendpoint = \"https://collector.example\"\n",
        "\"otel\".exporter = \"x\"\n",
        "otel . exporter = \"x\"\n",
        "'otel' = { }\n",
        "\"\\u006ftel\" = { }\n",
        user + "otel.exporter = \"x\"\n",
        "[otel]" + body + "\n\n" + user + "[ \"otel\".more ]\n",
    };
    std::vector<std::filesystem::path> files;
    for (const std::string& text : current) {
        // files.size() is read before the push, so inputs take even indices and their merged
        // outputs the odd ones after them.
        files.push_back(home.put("in/" + std::to_string(files.size()) + ".toml", text));
        files.push_back(
            home.put("out/" + std::to_string(files.size()) + ".toml", ToolSetup::mergeCodex(text, ours)));
    }
    for (const std::string& text : refused) {
        EXPECT_EQ(problemOf([&] { ToolSetup::mergeCodex(text, ours); }), ToolSetup::Problem::otherTelemetry)
            << text;
        files.push_back(home.put("refused/" + std::to_string(files.size()) + ".toml", text));
    }

    const auto parsed = parsedToml(files);
    // Every input, every output and every refused file must parse, or a merge produced invalid
    // TOML.
    ASSERT_EQ(parsed.size(), files.size()) << "python3 with tomllib reads every file";
    const Json table = Json::parse(parsedToml({ home.put("ours.toml", ours + "\n") })[0])["otel"];
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(parsed[i].rfind("error", 0), std::string::npos) << ToolHome::read(files[i]) << "\n"
                                                                  << parsed[i];
        // Only the merge outputs (odd indices among the first 2 × inputs) are compared, and each
        // must hold exactly the table ours parses to alone.
        if (i < 2 * std::size(current) && i % 2 == 1 && parsed[i].rfind("error", 0) != 0) {
            EXPECT_EQ(Json::parse(parsed[i])["otel"], table) << ToolHome::read(files[i]);
        }
    }
}

TEST_F(ToolSetupTest, CodexUpdateBacksUpOnceAndReportsNoChange)
{
    const auto file = home.put(".codex/config.toml", "model = \"o3\"\n");
    // A new key rewrites the file, the same key does not, and the backup keeps the first bytes
    // through both.
    EXPECT_TRUE(update("codex"));
    EXPECT_FALSE(update("codex"));
    EXPECT_TRUE(update("codex", keyB));
    EXPECT_EQ(ToolHome::read(file.string() + ".before-duskward"), "model = \"o3\"\n");
    EXPECT_EQ(ToolHome::mode(file), 0600u);
}

TEST_F(ToolSetupTest, ClineScriptsAreWrittenOnceAndNeverOverAUsersHook)
{
    const auto folder = home / "Documents/Cline/Hooks";
    // A user's hook under the name checked last among the event scripts: still nothing of ours is written.
    home.put("Documents/Cline/Hooks/UserPromptSubmit", "#!/bin/sh\necho mine\n", 0700);
    // A user's hook under one of our event names refuses the whole setup, and the folder still
    // holds only that file.
    EXPECT_EQ(refusal("cline"), ToolSetup::Problem::otherHooks);
    EXPECT_EQ(ToolHome::names(folder), std::vector<std::string> { "UserPromptSubmit" });
    std::filesystem::remove(folder / "UserPromptSubmit");

    EXPECT_TRUE(update("cline"));
    const auto names = ToolHome::names(folder);
    // Eight scripts, each 0700.
    ASSERT_EQ(names.size(), 8u);
    for (const std::string& name : names) {
        EXPECT_EQ(ToolHome::mode(folder / name), 0700u) << name;
    }
    EXPECT_FALSE(update("cline"));

    ::chmod((folder / "TaskError").c_str(), 0755);
    // Here a loosened script mode alone makes update answer true, and the script goes back to
    // 0700.
    EXPECT_TRUE(update("cline"));
    EXPECT_EQ(ToolHome::mode(folder / "TaskError"), 0700u);

    // A user's own script of one of our names stops the whole operation before any write.
    for (const std::string& mine : { std::string("#!/bin/sh\necho mine\n"), std::string() }) {
        home.put("Documents/Cline/Hooks/Notification", mine, 0700);
        const std::string dispatcher = ToolHome::read(folder / "duskward");
        EXPECT_EQ(refusal("cline", keyB), ToolSetup::Problem::otherHooks);
        EXPECT_EQ(ToolHome::read(folder / "duskward"), dispatcher);
        EXPECT_EQ(ToolHome::read(folder / "Notification"), mine);
    }
}

TEST_F(ToolSetupTest, ClineEntriesMustBeOurs)
{
    const auto folder = home / "hooks";
    const std::string script = "#!/bin/sh\n" + ToolTemplates::marker() + " x\n";
    using Entries = std::map<std::string, std::string>;
    // Each set differs from a complete one: no "duskward" entry, a name that climbs out of the
    // folder, a script without the marker, or marker text without a "#!/bin/sh" line.
    for (const Entries& entries :
        { Entries { { "Stop", script } }, Entries { { "duskward", script }, { "../x", script } },
            Entries { { "duskward", script }, { "Stop", "#!/bin/sh\necho\n" } },
            Entries { { "duskward", "echo " + ToolTemplates::marker() } } }) {
        EXPECT_EQ(problemOf([&] { ToolSetup::writeCline(entries, folder); }), ToolSetup::Problem::badSetup);
    }
    // All sets are refused before anything is written, so the folder is never created.
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(ToolSetupMessageTest, SentencesNameTheTool)
{
    using P = ToolSetup::Problem;
    // Each Problem kind gives a sentence naming the tool. badSetup and any other exception give
    // the generic "Try again" sentence.
    EXPECT_EQ(ToolSetup::message(std::make_exception_ptr(P(P::otherHooks)), "cline"),
        "Cline already runs your own hooks where Nocturo's would go, so Nocturo left them alone.");
    EXPECT_EQ(ToolSetup::message(std::make_exception_ptr(P(P::otherTelemetry)), "codex"),
        "Codex already sends its usage to another service, so Nocturo left its settings alone.");
    EXPECT_EQ(ToolSetup::message(std::make_exception_ptr(P(P::unreadable)), "cursor"),
        "Cursor's settings file isn't in a shape Nocturo can safely edit.");
    EXPECT_EQ(ToolSetup::message(std::make_exception_ptr(std::runtime_error("disk")), "claude"),
        "Couldn't update Claude Code's settings. Try again.");
    EXPECT_EQ(ToolSetup::message(std::make_exception_ptr(P(P::badSetup)), "antigravity"),
        "Couldn't update Antigravity's settings. Try again.");
}

TEST(ToolSetupInstalledTest, ToolsAreFoundByTheirFolders)
{
    ToolHome home;
    for (std::string_view client : ToolSetup::clients) {
        // In an empty home no listed client counts as installed.
        EXPECT_FALSE(ToolSetup::installed(client, home.path())) << client;
    }
    // Detection rests only on each tool's folder. The hooks-file client with no folder here and an
    // unknown name both answer false.
    std::filesystem::create_directories(home / ".claude");
    std::filesystem::create_directories(home / ".gemini");
    std::filesystem::create_directories(home / ".cline");
    EXPECT_TRUE(ToolSetup::installed("claude", home.path()));
    EXPECT_TRUE(ToolSetup::installed("antigravity", home.path()));
    EXPECT_TRUE(ToolSetup::installed("cline", home.path()));
    EXPECT_FALSE(ToolSetup::installed("cursor", home.path()));
    EXPECT_FALSE(ToolSetup::installed("vim", home.path()));
    // file answers the expected path for a known client and an empty optional for an unknown one.
    EXPECT_EQ(ToolSetup::file("codex", home.path()), home / ".codex/config.toml");
    EXPECT_FALSE(ToolSetup::file("vim", home.path()));
}

} // namespace
} // namespace nocturo
