/*
 * Checks the shared look of the interface: Format's numbers, durations, client names and last-seen
 * texts, Palette's exact colours, MenuPill's styling and presses, and Brand's logo with its
 * fallback to text. The Format cases are tables looped over, each failure tagged with its input.
 * The view tests build a view into ui::Inspection and read modifiers off its nodes. BrandTest puts
 * the resources directory back after each test, because one of them points it at a temporary
 * folder.
 */
#include <cmath>
#include <filesystem>
#include <fstream>
#include <tuple>

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include "ui/Brand.h"
#include "ui/Format.h"
#include "ui/Inspection.h"
#include "ui/MenuPill.h"
#include "ui/Palette.h"
#include "ui/Resources.h"
#include "ui/Stage.h"

namespace nocturo {
namespace {

using namespace std::chrono_literals;

// Numbers follow the default locale, also when it changes between two calls (the formatters are kept).
TEST(Format, NumbersFollowTheDefaultLocale)
{
    // The default locale is process-wide, so it is saved here and restored at the end; later tests
    // would otherwise run in the last locale set.
    const icu::Locale before = icu::Locale::getDefault();
    const auto setLocale = [](const char* name) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
        ASSERT_TRUE(U_SUCCESS(status));
    };
    // Each row gives a locale, a count, a compact value, the expected count text and the expected
    // compact text. de_DE writes 224000 in full with German grouping, where en_US gives 224K. The
    // locale switches back and forth, so formatters kept from an earlier call must follow each new
    // default.
    const std::tuple<const char*, std::int64_t, double, const char*, const char*> cases[] = {
        { "en_US", 1234567, 224'000, "1,234,567", "224K" },
        { "de_DE", 1234567, 224'000, "1.234.567", "224.000" },
        { "en_US", 12, 1'500'000, "12", "1.5M" },
    };
    for (const auto& [locale, count, compact, counted, compacted] : cases) {
        setLocale(locale);
        EXPECT_EQ(Format::count(count), counted) << locale;
        EXPECT_EQ(Format::compact(compact), compacted) << locale;
    }
    setLocale(before.getName());
}

TEST(Format, Duration)
{
    // The table expects rounding to the nearest minute before hours are split off: 59.5 gives 1h
    // and 119.6 gives 2h. Negatives, including −1e300, give 0m. NaN, both infinities and 1e300
    // give a dash.
    const std::pair<double, const char*> cases[] = {
        { 0, "0m" },
        { -5, "0m" },
        { -0.4, "0m" },
        { 0.49, "0m" },
        { 0.5, "1m" },
        { 7, "7m" },
        { 59.49, "59m" },
        { 59.5, "1h" },
        { 60, "1h" },
        { 61, "1h 1m" },
        { 119.6, "2h" },
        { 125, "2h 5m" },
        { 1500, "25h" },
        { -INFINITY, "—" },
        { -1e300, "0m" },
        { NAN, "—" },
        { INFINITY, "—" },
        { 1e300, "—" },
        { 1234567.0, "20576h 7m" },
    };
    for (const auto& [minutes, text] : cases) {
        EXPECT_EQ(Format::duration(minutes), text) << minutes;
    }
}

TEST(Format, Client)
{
    // Known ids match in any case. Other ids get each word capitalised ("OTHER" becomes "Other"),
    // and a trailing space is kept, so "claude " is not the known id.
    const std::pair<const char*, const char*> cases[] = {
        { "claude", "Claude Code" },
        { "Claude", "Claude Code" },
        { "CLAUDE", "Claude Code" },
        { "codex", "Codex" },
        { "cursor", "Cursor" },
        { "antigravity", "Antigravity" },
        { "CLINE", "Cline" },
        { "", "" },
        { "gemini", "Gemini" },
        { "OTHER", "Other" },
        { "open code", "Open Code" },
        { "claude ", "Claude " },
    };
    for (const auto& [id, name] : cases) {
        EXPECT_EQ(Format::client(id), name) << id;
    }
}

TEST(Format, LastSeen)
{
    const Format::Date now = std::chrono::system_clock::from_time_t(1'780'000'000);
    EXPECT_EQ(Format::lastSeen(std::nullopt, now), "Not seen yet");
    // Anything under five minutes, including a moment in the future, reads as active now. From
    // 2880 minutes (48 hours) whole days are counted, truncating, so 4319 minutes is still 2d.
    const std::pair<std::chrono::seconds, const char*> cases[] = {
        { 0s, "Active now" },
        { 4min + 59s, "Active now" },
        { 5min, "5m ago" },
        { 59min + 59s, "59m ago" },
        { 60min, "1h ago" },
        { 119min, "1h ago" },
        { 2879min, "47h ago" },
        { 2880min, "2d ago" },
        { 4319min, "2d ago" },
        { -60min, "Active now" },
    };
    for (const auto& [ago, text] : cases) {
        EXPECT_EQ(Format::lastSeen(now - ago, now), text) << ago.count();
    }
    // Dates far enough apart that their nanosecond distance does not fit the clock's 64 bits.
    using Date = Format::Date;
    // (Built in two steps: 293 years of nanoseconds do not fit one duration either.)
    const Date past = now - std::chrono::hours(24 * 365 * 146) - std::chrono::hours(24 * 365 * 147);
    // past is 293 years before now. Even Date::min() to Date::max(), far beyond the 64-bit
    // nanosecond span, yields a day count. Pairs where the date falls after the moment read as
    // active now.
    const std::tuple<Date, Date, const char*> far[] = {
        { past, now, "106945d ago" },
        { Date::min(), Date::max(), "213503d ago" },
        { Date::max(), Date::min(), "Active now" },
        { now + std::chrono::hours(24 * 365 * 146), past, "Active now" },
    };
    for (const auto& [date, at, text] : far) {
        EXPECT_EQ(Format::lastSeen(date, at), text) << date.time_since_epoch().count();
    }
}

TEST(Palette, ExactColoursAndMood)
{
    EXPECT_EQ(Palette::paper, ui::Color::rgb(0.051, 0.165, 0.243));
    EXPECT_EQ(Palette::onAccent, Palette::paper);
    EXPECT_EQ(ui::Color::byte(Palette::accent.red), 0x71);
    EXPECT_EQ(ui::Color::byte(Palette::danger.green), 0xB3);
    EXPECT_EQ(Palette::mood(Stage::vampire), ui::Color::rgb(0.898, 0.541, 0.663));
    EXPECT_EQ(Palette::mood(Stage::sleepy), ui::Color::rgb(0.949, 0.761, 0.42));
    // The table expects stage names to match only in their exact case, so these strings all parse
    // to a stage whose mood is the plain accent.
    for (const char* other : { "Vampire", "pet", "", "SLEEPY", "dawn" }) {
        EXPECT_EQ(Palette::mood(parseStage(other)), Palette::accent) << other;
    }
}

// Returns the node's first modifier of type M, or nullptr when it has none.
template <typename M> const M* findModifier(const ui::Node& node)
{
    for (const auto& m : node.modifiers) {
        if (auto p = std::get_if<M>(&m)) {
            return p;
        }
    }
    return nullptr;
}

TEST(MenuPill, ProminentHasNoBorderPlainHasHairline)
{
    int presses = 0;
    for (bool prominent : { true, false }) {
        // Both kinds of pill share one press counter, so it must read 2 after the loop, and the
        // disabled pill below must leave it at 2.
        ui::Inspection pill(MenuPill { "OK", prominent, [&] { ++presses; } });
        const ui::Element title = pill.get("OK");
        const auto* frame = findModifier<ui::mod::Frame>(title.node());
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->sizing.height, 28.0);
        const auto* stroke = findModifier<ui::mod::Stroke>(title.node());
        ASSERT_NE(stroke, nullptr);
        EXPECT_EQ(stroke->width, 1.0);
        EXPECT_EQ(stroke->shape.kind, ui::Shape::Kind::capsule);
        EXPECT_EQ(stroke->color, prominent ? ui::Color::clear() : Palette::hairline);
        const auto* background = findModifier<ui::mod::Background>(title.node());
        ASSERT_NE(background, nullptr);
        EXPECT_EQ(background->fill, prominent ? Palette::accent : Palette::card);
        EXPECT_EQ(title.foreground, prominent ? Palette::onAccent : Palette::ink);
        EXPECT_EQ(title.font, ui::Font::system(12, ui::Weight::semibold));
        EXPECT_TRUE(pill.press("OK"));
    }
    EXPECT_EQ(presses, 2);

    ui::Inspection disabled(MenuPill { "OK", true, [&] { ++presses; } }.body().disabled());
    EXPECT_FALSE(disabled.get("OK").enabled);
    EXPECT_FALSE(disabled.press("OK"));
    EXPECT_EQ(presses, 2);
}

class BrandTest : public testing::Test {
protected:
    void SetUp() override { saved_ = ui::Resources::directory(); }
    void TearDown() override { ui::Resources::setDirectory(saved_); }
    std::string saved_;
};

TEST_F(BrandTest, LogoUsesTheArtworkForTheBackground)
{
    for (bool onDark : { true, false }) {
        ui::Inspection logo(Brand::logo(onDark, 17));
        const auto root = logo.elements().front();
        EXPECT_EQ(root.node().kind, ui::Kind::image);
        EXPECT_NE(
            root.node().text.find(onDark ? "nocturo-light.svg" : "nocturo-dark.svg"), std::string::npos);
        const auto* frame = findModifier<ui::mod::Frame>(root.node());
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->sizing.height, 17.0);
        EXPECT_EQ(root.accessibilityLabel(), "Nocturo");
        EXPECT_EQ(root.node().accessibilityChildren, ui::AccessibilityChildren::ignore);
    }
}

TEST_F(BrandTest, MissingOrUnreadableArtworkFallsBackToText)
{
    const auto dir = std::filesystem::temp_directory_path() / "nocturo-brand-test";
    std::filesystem::create_directories(dir);
    // The on-dark logo looks for the light artwork and finds this empty file, while the on-light
    // logo finds no file at all. Both must fall back to bold rounded text one point smaller than
    // the height asked for.
    std::ofstream(dir / "nocturo-light.svg").close(); // empty: not an image
    ui::Resources::setDirectory(dir.string());
    for (bool onDark : { true, false }) {
        ui::Inspection logo(Brand::logo(onDark, 20));
        const ui::Element text = logo.get("Nocturo");
        EXPECT_DOUBLE_EQ(text.font.size, 19);
        EXPECT_EQ(text.font.weight, ui::Weight::bold);
        EXPECT_EQ(text.font.design, ui::Design::rounded);
        EXPECT_EQ(logo.elements().front().accessibilityLabel(), "Nocturo");
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace nocturo
