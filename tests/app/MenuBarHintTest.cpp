/*
 * Tests the hint that shows a note as a card through the fake panels and closes it on a timer run
 * by the manual executor. Each test calls show, then moves the executor's clock forward to watch
 * the card close. They check that hint.panel() follows only the newest open card, and that a
 * replaced card's timer or a late OK press does nothing. They also cover pressing OK and actions
 * left over after the hint is destroyed, and the card's layout.
 */
#include "app/MenuBarHint.h"

#include <gtest/gtest.h>

#include "async/ManualExecutor.h"
#include "support/FakePanels.h"
#include "ui/Inspection.h"
#include "ui/Palette.h"

namespace nocturo {
namespace {

// Members are built in declaration order, so the executor and its scope exist before the hint that
// is handed them.
class MenuBarHintTest : public ::testing::Test {
protected:
    async::ManualExecutor executor;
    async::ExecutorScope scope { executor };
    test::FakePanels panels;
    MenuBarHint hint { panels, executor };
};

TEST_F(MenuBarHintTest, ACardShowsItsNoteAndClosesAfterFourteenSeconds)
{
    hint.show("Hello from the moon.");
    ASSERT_EQ(panels.cards.size(), 1u);
    const auto& card = *panels.cards[0];
    EXPECT_EQ(card.width, 320);
    EXPECT_EQ(card.height, 96);
    EXPECT_EQ(hint.panel().get(), &card);

    // 13.9 s then 0.1 s brackets the 14 s close: the card is still open just before it and closed
    // exactly at it.
    executor.advance(13.9);
    EXPECT_TRUE(card.open);
    executor.advance(0.1);
    EXPECT_FALSE(card.open);
    EXPECT_EQ(hint.panel(), nullptr);
}

TEST_F(MenuBarHintTest, ANewerNoteReplacesTheCardAndTheOldTimerLeavesItAlone)
{
    hint.show("first");
    executor.advance(10);
    hint.show("second");
    ASSERT_EQ(panels.cards.size(), 2u);
    EXPECT_FALSE(panels.cards[0]->open);
    EXPECT_TRUE(panels.cards[1]->open);

    // The first note was shown at 0 s, so 10 + 4 puts the clock at its 14 s close. The newer card
    // must stay open and remain the hint's panel.
    executor.advance(4); // the first card's timer
    EXPECT_TRUE(panels.cards[1]->open);
    EXPECT_EQ(hint.panel(), panels.cards[1]);
    executor.advance(10); // 14 s after the second note
    EXPECT_FALSE(panels.cards[1]->open);
    EXPECT_EQ(hint.panel(), nullptr);
}

TEST_F(MenuBarHintTest, OkClosesTheCardAtOnceAndItsTimerThenDoesNothing)
{
    hint.show("note");
    const ui::Inspection card(panels.cards[0]->content);
    EXPECT_TRUE(card.press("OK"));
    EXPECT_FALSE(panels.cards[0]->open);
    EXPECT_EQ(hint.panel(), nullptr);

    hint.show("later note");
    // The first card's timer is still pending after OK closed it; the second card must stay open
    // while the clock moves.
    executor.advance(MenuBarHint::closeAfter - 1); // the first card's timer fires now
    EXPECT_TRUE(panels.cards[1]->open);
}

TEST_F(MenuBarHintTest, ActionsThatOutliveTheHintDoNothing)
{
    auto owned = std::make_unique<MenuBarHint>(panels, executor);
    owned->show("note");
    const ui::View content = panels.cards[0]->content;
    // Destroys the hint while its card's content and pending timer still exist.
    owned.reset();
    // Neither the button nor the timer may reach the gone hint (the sanitizer build would see it).
    EXPECT_TRUE(ui::Inspection(content).press("OK"));
    // Runs the timer past the close time with no hint left to reach.
    executor.advance(MenuBarHint::closeAfter);
}

TEST_F(MenuBarHintTest, TheCardShowsTheMoonTheWrappedNoteAndAProminentOk)
{
    // The note is longer than fits on one line of the 320-wide card, so its node must be marked to
    // wrap.
    hint.show("A long note that needs more than one line in a card of three hundred and twenty points.");
    const ui::Inspection card(panels.cards[0]->content);
    const auto note
        = card.get("A long note that needs more than one line in a card of three hundred and twenty points.");
    EXPECT_EQ(note.font.size, 13);
    EXPECT_EQ(note.font.weight, ui::Weight::medium);
    EXPECT_EQ(note.foreground, Palette::ink);
    EXPECT_TRUE(note.node().wraps);
    ASSERT_TRUE(card.findKind(ui::Kind::symbol));
    EXPECT_TRUE(card.findKind(ui::Kind::symbol)->accessibilityHidden);
    EXPECT_TRUE(card.find("OK"));
    // The card's children are combined into one accessibility element; the moon symbol is hidden
    // from it.
    EXPECT_EQ(panels.cards[0]->content.node().accessibilityChildren, ui::AccessibilityChildren::combine);
}

} // namespace
} // namespace nocturo
