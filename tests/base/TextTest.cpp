#include "base/Text.h"

#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace nocturo::base {
namespace {

const std::string eAcute = "e\xCC\x81"; // e + U+0301
const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // ZWJ
const std::string flag = "\xF0\x9F\x87\xA7\xF0\x9F\x87\xB7"; // two regional indicators
const std::string nbsp = "\xC2\xA0";
const std::string emSpace = "\xE2\x80\x83";
const std::string nel = "\xC2\x85";
const std::string lineSeparator = "\xE2\x80\xA8";

TEST(Text, CountsGraphemeClusters)
{
    struct Row {
        std::string text;
        std::size_t graphemes;
        std::size_t utf16;
    };
    const Row rows[] = {
        { "", 0, 0 }, { eAcute, 1, 2 }, { family, 1, 8 }, { flag, 1, 4 }, { "\r\n", 1, 2 },
        { "caf" + eAcute + "!", 5, 6 }, { "\xFF", 1, 1 }, // a bad byte stands for one replacement character
        { "a\r\r\n\n\r\n", 5, 7 }, // ASCII: only CR LF pairs join
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(graphemeCount(row.text), row.graphemes);
        EXPECT_EQ(utf16Length(row.text), row.utf16);
    }
}

TEST(Text, ValidatesUtf8)
{
    EXPECT_TRUE(isValidUtf8("plain " + family));
    const std::vector<std::string> refused {
        "\xC3\x28", // broken sequence
        "\xC0\xAF", // overlong "/"
        "\xED\xA0\x80", // UTF-16 surrogate
        "\xF4\x90\x80\x80", // past U+10FFFF
        "\xE2\x82", // cut short
    };
    // Alone, and at every place within and after runs of ASCII (read in blocks).
    for (std::size_t before = 0; before <= 17; ++before) {
        const std::string ascii(before, 'a');
        EXPECT_TRUE(isValidUtf8(ascii + "\xC3\xA9" + ascii + family + ascii));
        for (const std::string& bad : refused) {
            SCOPED_TRACE(testing::Message() << before << " bytes before " << testing::PrintToString(bad));
            EXPECT_FALSE(isValidUtf8(ascii + bad));
            EXPECT_FALSE(isValidUtf8(ascii + bad + std::string(9, 'z')));
        }
    }
}

TEST(Text, CutsWholeGraphemesUnderAUtf16Limit)
{
    const std::string letters39(39, 'a');
    EXPECT_EQ(prefixWithinUtf16(std::string(41, 'a'), 40), std::string(40, 'a'));
    EXPECT_EQ(
        prefixWithinUtf16(letters39 + "\xF0\x9F\x98\x80", 40), letters39); // a two-unit emoji does not fit
    EXPECT_EQ(prefixWithinUtf16(letters39 + eAcute, 40), letters39); // nor does a split cluster
    EXPECT_EQ(prefixWithinUtf16(letters39 + "b" + family, 40), letters39 + "b");
    EXPECT_EQ(prefixWithinUtf16("ab", 0), "");
}

TEST(Text, TrimsByTheNamedSet)
{
    struct Row {
        std::string text;
        TrimSet set;
        std::string expected;
    };
    const Row rows[] = {
        { " \t" + nbsp + emSpace + "a b" + "\t ", TrimSet::spacesAndTabs, "a b" },
        { "\na\r\n", TrimSet::spacesAndTabs, "\na\r\n" },
        { lineSeparator + "a" + nel, TrimSet::spacesAndTabs, lineSeparator + "a" + nel },
        { "\r\n\t" + nbsp + "a" + lineSeparator + nel + "\v\f", TrimSet::whiteSpaceAndNewlines, "a" },
        { " \r\n" + nel + "a b\n", TrimSet::whiteSpace, "a b" },
        // A space carrying a combining mark is one white-space character for the grapheme trim only.
        { "a " + std::string("\xCC\x81"), TrimSet::whiteSpace, "a" },
        { "a " + std::string("\xCC\x81"), TrimSet::whiteSpaceAndNewlines, "a \xCC\x81" },
        { "\xE2\x80\x8B"
          "a",
            TrimSet::whiteSpaceAndNewlines,
            "\xE2\x80\x8B"
            "a" }, // zero-width space is no space
        { "   ", TrimSet::spacesAndTabs, "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(trim(row.text, row.set), row.expected);
    }
}

TEST(Text, MapsCase)
{
    EXPECT_EQ(lowercased("AbCd-1234"), "abcd-1234");
    EXPECT_EQ(lowercased("\xC3\x89T\xC3\x89 \xCE\xA3"), "\xC3\xA9t\xC3\xA9 \xCF\x83"); // ÉTÉ Σ
    EXPECT_EQ(lowercased("I"), "i"); // not Turkish dotless

    struct Row {
        const char* text;
        const char* expected;
    };
    const Row rows[] = {
        { "gemini", "Gemini" },
        { "OTHER", "Other" },
        { "github-copilot", "Github-Copilot" },
        { "two  words\tHERE", "Two  Words\tHere" },
        { "3d tool", "3d Tool" },
        { "\xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9" },
        { "", "" },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(capitalizedWords(row.text), row.expected) << row.text;
    }
}

TEST(Text, ParsesWholeNumbers)
{
    struct Row {
        const char* text;
        std::optional<double> expected;
    };
    const Row rows[] = {
        { "120", 120.0 },
        { "+1.5e1", 15.0 },
        { "-0.25", -0.25 },
        { ".5", 0.5 },
        { "1e400", HUGE_VAL },
        { "-1e400", -HUGE_VAL },
        { "1e-400", 0.0 },
        { "0."
          "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
          "00"
          "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
          "00"
          "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
          "00"
          "00000000000000000000000000000000000000000000000000000000000000000000000000001",
            0.0 },
        { "", std::nullopt },
        { " 1", std::nullopt },
        { "1\n", std::nullopt },
        { "12s", std::nullopt },
        { "0x10", std::nullopt },
        { "+-1", std::nullopt },
        { "Sun, 06 Nov 1994 08:49:37 GMT", std::nullopt },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(parseDouble(row.text), row.expected) << row.text;
    }
    EXPECT_TRUE(std::isnan(parseDouble("nan").value_or(0)));
}

} // namespace
} // namespace nocturo::base
