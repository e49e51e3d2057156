/*
 * Checks the scan that finds device keys in each tool's known files, the reader that guards those
 * files, the in-place key swap and the computer label given to new keys. Each test builds a
 * ToolHome, writes files at the paths LocalTools::locations names, and compares the scan results,
 * the file contents and modes, or the thrown SwapError kinds against fixed expectations.
 */
#include <gtest/gtest.h>

#include "devices/LocalTools.h"
#include "devices/ToolFixture.h"

namespace nocturo {
namespace {

using test::deviceKey;
using test::ToolHome;

// Two twelve-character prefixes whose characters stay within lower-case base32, so the keys built
// from them are found by the scan.
const std::string prefixA = "abcdefgh2345";
const std::string prefixB = "zzzzzzzz7777";

TEST(LocalToolsTest, ScanFindsTheFirstKeyOfEveryToolInTableOrder)
{
    ToolHome home;
    EXPECT_TRUE(LocalTools::scan(home.path()).empty());

    home.put(
        "Documents/Cline/Hooks/duskward", "curl -H \"Authorization: Bearer " + deviceKey(prefixA) + "\"");
    home.put(".cursor/hooks.json", "{\"a\":\"" + deviceKey(prefixB) + "\"}");
    home.put(".gemini/config/hooks.json", deviceKey(prefixA));
    // Two keys: the first one counts.
    home.put(".codex/config.toml", "x " + deviceKey(prefixB) + " " + deviceKey(prefixA));
    // A key running on into more key characters is still found by its first 65.
    home.put(".claude/settings.json", deviceKey(prefixA) + "Q");

    // The files were written in another order, yet results follow the locations table: claude,
    // codex, antigravity, cursor, cline, with tools[i] at locations[i] because all five are
    // present.
    const auto tools = LocalTools::scan(home.path());
    ASSERT_EQ(tools.size(), 5u);
    const std::vector<std::pair<std::string, std::string>> expected { { "claude", prefixA },
        { "codex", prefixB }, { "antigravity", prefixA }, { "cursor", prefixB }, { "cline", prefixA } };
    for (std::size_t i = 0; i < tools.size(); ++i) {
        EXPECT_EQ(tools[i].client, expected[i].first);
        EXPECT_EQ(tools[i].prefix, expected[i].second);
        EXPECT_EQ(tools[i].file, home / std::string(LocalTools::locations[i].path));
    }
    // The key followed by Q fails as a whole key, yet the scan above still reported its prefix, so
    // scanning matches a key-shaped run inside longer text.
    EXPECT_FALSE(LocalTools::keyPattern().isWholeKey(deviceKey(prefixA) + "Q"));
}

TEST(LocalToolsTest, ReadRefusesLargeNonUtf8AndNonRegularFiles)
{
    ToolHome home;
    std::string text = deviceKey(prefixA);
    // Padding to exactly maxFileSize is still read; one more byte makes the file too large, so
    // scan drops it and read gives nothing.
    text.resize(LocalTools::maxFileSize, ' ');
    const auto file = home.put(".claude/settings.json", text);
    EXPECT_EQ(LocalTools::scan(home.path()).size(), 1u);
    home.put(".claude/settings.json", text + " ");
    EXPECT_TRUE(LocalTools::scan(home.path()).empty());
    EXPECT_FALSE(LocalTools::read(file));

    // The lone high byte is not valid UTF-8, so the text is refused; a missing path and a
    // directory are refused as well.
    EXPECT_FALSE(LocalTools::read(home.put("latin1", "caf\xe9")));
    EXPECT_FALSE(LocalTools::read(home / "missing"));
    EXPECT_FALSE(LocalTools::read(home.path()));
    const auto fifo = home / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(LocalTools::read(fifo)); // and does not block
}

TEST(LocalToolsTest, DevicePrefixesAreLowerCaseBase32)
{
    // An upper-case letter and the digits 8 and 1 fall outside lower-case base32, whose digits run
    // from 2 to 7, so each key is rejected.
    for (const char* prefix : { "Abcdefgh2345", "abcdefgh2348", "abcdefgh2341" }) {
        EXPECT_FALSE(LocalTools::keyPattern().isWholeKey(deviceKey(prefix))) << prefix;
    }
}

TEST(LocalToolsTest, ReplaceKeySwapsEveryCopyOfTheFilesKeyAndKeepsTheExecuteBit)
{
    ToolHome home;
    const std::string old = deviceKey(prefixA);
    const std::string other = deviceKey(prefixB);
    const std::string fresh = deviceKey("newnewnew222", 'B');
    // The file holds the old key twice, once after Bearer, plus a second key that must stay
    // untouched.
    const auto settings = home.put(".claude/settings.json",
        "{\"k\":\"" + old + "\",\"h\":\"Bearer " + old + "\",\"o\":\"" + other + "\"}");
    const auto script = home.put("Documents/Cline/Hooks/duskward", "#!/bin/sh\n" + old + "\n", 0700);

    const auto tools = LocalTools::scan(home.path());
    ASSERT_EQ(tools.size(), 2u);
    // By table order, tools[0] is the Claude settings and tools[1] the Cline script.
    LocalTools::replaceKey(tools[0], fresh);
    EXPECT_EQ(ToolHome::read(settings),
        "{\"k\":\"" + fresh + "\",\"h\":\"Bearer " + fresh + "\",\"o\":\"" + other + "\"}");
    EXPECT_EQ(ToolHome::mode(settings), 0600u);
    // No backup copy is left beside the file after the swap.
    EXPECT_FALSE(std::filesystem::exists(settings.string() + ".before-duskward"));

    LocalTools::replaceKey(tools[1], fresh);
    EXPECT_EQ(ToolHome::read(script), "#!/bin/sh\n" + fresh + "\n");
    EXPECT_EQ(ToolHome::mode(script), 0700u);
}

TEST(LocalToolsTest, ReplaceKeyRefusesBadKeysAndFilesThatChanged)
{
    ToolHome home;
    const std::string text = deviceKey(prefixA) + " " + deviceKey(prefixB);
    const auto file = home.put(".codex/config.toml", text);
    // Both tools point at one file whose first key has prefixA; second names the later key, and
    // gone names a file that does not exist.
    const LocalTool first { "codex", file, prefixA };
    const LocalTool second { "codex", file, prefixB };
    const LocalTool gone { "codex", home / "missing.toml", prefixA };
    const std::string fresh = deviceKey("newnewnew222");

    auto kind = [](const LocalTool& tool, const std::string& key) {
        try {
            LocalTools::replaceKey(tool, key);
        } catch (const LocalTools::SwapError& error) {
            return error.kind();
        }
        // -1 marks a call that did not throw and matches none of the kinds.
        return static_cast<LocalTools::SwapError::Kind>(-1);
    };
    // A trailing newline or a key one character short fails the key check.
    EXPECT_EQ(kind(first, fresh + "\n"), LocalTools::SwapError::badKey);
    EXPECT_EQ(kind(first, fresh.substr(1)), LocalTools::SwapError::badKey);
    // A prefix that is not the file's first key counts as changed, as does a missing file.
    EXPECT_EQ(kind(second, fresh), LocalTools::SwapError::changed);
    EXPECT_EQ(kind(gone, fresh), LocalTools::SwapError::changed);
    // None of the refused swaps altered the file.
    EXPECT_EQ(ToolHome::read(file), text);
}

TEST(LocalToolsTest, LabelsKeepSafeCharactersOnly)
{
    struct Row {
        std::string name;
        std::string label;
    };
    // Curly apostrophes become straight ones, runs of spaces collapse and the ends are trimmed,
    // other characters outside the kept set are dropped, and an empty result becomes Computer.
    // Length is cut at 40: 39 a's, a space and 10 b's cut to 39 a's and a space, which trimming
    // removes, while 50 x's cut to 40.
    const Row rows[] = {
        { "Pip\u2019s MacBook Pro", "Pip's MacBook Pro" },
        { "  Pip   laptop  ", "Pip laptop" },
        { "\u00e9\u00e8\U0001F987", "Computer" },
        { "Cafe\u0301 box", "Caf box" }, // the accented e goes whole
        { "", "Computer" },
        { std::string(39, 'a') + " " + std::string(10, 'b'), std::string(39, 'a') },
        { std::string(50, 'x'), std::string(40, 'x') },
        { "a/b;c$(rm)", "abcrm" },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(LocalTools::label(row.name), row.label) << row.name;
    }
    // With no argument the label names this computer, and is never empty and at most 40
    // characters.
    const std::string own = LocalTools::label();
    EXPECT_FALSE(own.empty());
    EXPECT_LE(own.size(), 40u);
}

// The label of a new key names this computer: its pretty name when the machine-info file sets one,
// else its host name, else "Computer".
TEST(LocalToolsTest, TheComputersNameComesFromThePrettyNameThenTheHostName)
{
    struct Row {
        const char* name;
        std::optional<std::string> machineInfo; // none: no file
        std::optional<std::string> hostName;
        std::string label;
    };
    // The single-quoted value unescapes to an apostrophe and a dollar sign, and the label then
    // drops the dollar. A pretty name with nothing kept gives Computer rather than the host name,
    // so only a missing, empty or commented-out pretty name falls back to the host name.
    const Row rows[] = {
        { "quoted pretty name",
            "ICON_NAME=computer-laptop\nPRETTY_HOSTNAME=\"Pip\u2019s Laptop\"\nCHASSIS=laptop\n", "pip-box",
            "Pip's Laptop" },
        { "single quotes and escapes", "PRETTY_HOSTNAME='Pip\\'s \\$box'\n", "pip-box", "Pip's box" },
        { "bare pretty name", "PRETTY_HOSTNAME=Studio\n", "pip-box", "Studio" },
        { "empty pretty name", "PRETTY_HOSTNAME=\nCHASSIS=desktop\n", "pip-box", "pip-box" },
        { "no pretty name", "CHASSIS=desktop\n", "pip-box", "pip-box" },
        { "a commented pretty name", "# PRETTY_HOSTNAME=Old\n", "pip-box", "pip-box" },
        { "no file", std::nullopt, "pip-box", "pip-box" },
        { "no name at all", std::nullopt, std::nullopt, "Computer" },
        { "a name with nothing safe", "PRETTY_HOSTNAME=\U0001F987\n", "pip-box", "Computer" },
    };
    ToolHome etc;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto file = etc.path() / "machine-info";
        // The file is removed first so that a row without machine info finds no file left over
        // from the row before.
        std::filesystem::remove(file);
        if (row.machineInfo) {
            etc.put("machine-info", *row.machineInfo);
        }
        EXPECT_EQ(LocalTools::label(LocalTools::computerName(file, row.hostName)), row.label);
    }
}

} // namespace
} // namespace nocturo
