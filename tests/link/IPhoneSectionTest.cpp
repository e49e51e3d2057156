/*
 * Drives the iPhone section through an inspection view built from a real HandoffModel and
 * MacSharing, a fake account, and the executor, defaults, secrets, transport and notification
 * center of test::LinkPlatform. Tests press controls by title and then settle: settle runs queued
 * work, re-renders, and runs again so work queued during rendering also finishes. The section's
 * open flag and view state are bound to fixture fields, so tests read them directly. The tests
 * cover the header summary, the sign-in code countdown, expiry and dismissal, failures, and
 * showing, copying, hiding and revoking the Wi-Fi pairing code.
 */
#include <gtest/gtest.h>

#include "link/HandoffModel.h"
#include "link/IPhoneSection.h"
#include "link/LinkPlatform.h"
#include "link/MacSharing.h"
#include "platform/ApplicationEvents.h"
#include "platform/Pasteboard.h"
#include "support/FakeAccount.h"
#include "ui/Inspection.h"

namespace nocturo {
namespace {

using namespace std::chrono_literals;

const base::WallTime now { std::chrono::seconds(1772377200) };

// A code whose deadline is now plus left; a negative left gives a code that is already expired.
HandoffCode codeLasting(base::Duration left)
{
    return { *base::Url::parse("https://nocturo.app/p/" + std::string(43, 'q')), now + left };
}

class IPhoneSectionTest : public testing::Test, protected test::LinkPlatform {
protected:
    // Installs the memory pasteboard as the general one, so "Copy code" writes where the tests can
    // read it.
    IPhoneSectionTest()
    {
        account->email = "pip@example.com";
        platform::Pasteboard::setGeneral(&pasteboard);
        view.appear();
    }
    // Restores the general pasteboard, then runs leftover work while the fixture's members still
    // exist.
    ~IPhoneSectionTest() override
    {
        view.disappear();
        platform::Pasteboard::setGeneral(nullptr);
        executor.runUntilIdle();
    }

    void settle()
    {
        executor.runUntilIdle();
        view.update();
        executor.runUntilIdle();
    }
    // Fails the test with the missing title when no control by that name exists.
    void press(const std::string& title)
    {
        ASSERT_TRUE(view.press(title)) << title;
        settle();
    }
    void answer(HandoffCode code)
    {
        account->handoffCalls.answer(std::move(code));
        settle();
    }

    platform::MemoryPasteboard pasteboard;
    std::unique_ptr<test::FakeAccount> account = std::make_unique<test::FakeAccount>(executor);
    // Every QR comes back as an empty 340x340 bitmap, so the image row renders without real
    // encoding.
    HandoffModel handoff { *account, [](std::string_view, int) {
                              return std::make_shared<const ui::Bitmap>(ui::Bitmap { 340, 340, {} });
                          } };
    MacSharing sharing { false, { defaults, secrets, &transport } };
    bool open = true;
    IPhoneSection::ViewState state;
    // The section is rebuilt from current fixture state on every render; its bindings write back
    // into open and state.
    ui::Inspection view { [this] {
        return IPhoneSection { handoff, *account, sharing, ui::Binding<bool>::to(open),
            ui::Binding<IPhoneSection::ViewState>::to(state), center }
            .body();
    } };
};

// The header gains "Connected on Wi-Fi" only once peers is nonzero, and its hint is "Collapse"
// because the section is open.
TEST_F(IPhoneSectionTest, HeaderSummarisesTheWiFiLink)
{
    EXPECT_TRUE(view.findLabel("iPhone"));
    sharing.enable(false);
    settle();
    EXPECT_TRUE(view.findLabel("iPhone"));
    sharing.peers = 1;
    EXPECT_TRUE(view.findLabel("iPhone, Connected on Wi-Fi"));
    EXPECT_EQ(view.getLabel("iPhone, Connected on Wi-Fi").accessibilityHint(), "Collapse");
}

// Signed out hides the code offer and any old failure text, even while the model still holds one.
TEST_F(IPhoneSectionTest, SignedOutOffersNoCode)
{
    account->email = std::nullopt;
    handoff.state = HandoffModel::State::failure("old");
    EXPECT_TRUE(view.contains("Sign in on this computer first."));
    EXPECT_FALSE(view.contains("Sign in on your iPhone with this account"));
    EXPECT_FALSE(view.contains("old"));
}

TEST_F(IPhoneSectionTest, CodeCountsDownThenExpires)
{
    EXPECT_EQ(view.get("Show sign-in code").control->node().accessibilityHint,
        "Shows a QR code for your iPhone camera");
    // Two quick presses, before the first request has started: one request.
    ASSERT_TRUE(view.press("Show sign-in code"));
    ASSERT_TRUE(view.press("Show sign-in code"));
    settle();
    EXPECT_TRUE(view.contains("Making a code\u2026"));
    EXPECT_EQ(account->handoffCalls.calls(), 1);

    answer(codeLasting(1s));
    EXPECT_TRUE(view.contains("Expires in 0:01"));
    EXPECT_TRUE(view.findLabel("Sign-in QR code for your iPhone"));
    EXPECT_TRUE(view.contains("Point your iPhone camera at this. It opens Nocturo, or shows how to get it."));

    // Moving the clock onto the deadline leaves zero seconds, for which the countdown has no text,
    // so the expired row replaces the QR.
    executor.advance(1);
    view.update();
    EXPECT_TRUE(view.contains("This code expired"));
    EXPECT_FALSE(view.findLabel("Sign-in QR code for your iPhone"));
    press("New code");
    EXPECT_EQ(account->handoffCalls.calls(), 2);
}

// A code that arrives already past its deadline goes straight to the expired row.
TEST_F(IPhoneSectionTest, CodeThatArrivesExpiredShowsTheExpiredRow)
{
    press("Show sign-in code");
    answer(codeLasting(-1s));
    EXPECT_TRUE(view.contains("This code expired"));
    EXPECT_FALSE(view.findLabel("Sign-in QR code for your iPhone"));
}

TEST_F(IPhoneSectionTest, CodeIsPutAwayWhenTheUserLooksElsewhere)
{
    // Either event resets the model to idle, putting the code away.
    for (const char* event : { platform::windowDidResignKey, platform::applicationDidResignActive }) {
        SCOPED_TRACE(event);
        press("Show sign-in code");
        answer(codeLasting(300s));
        ASSERT_TRUE(view.contains("Expires in 5:00"));
        center.post(event);
        settle();
        EXPECT_EQ(handoff.state.get(), HandoffModel::State::idle);
        EXPECT_TRUE(view.contains("Show sign-in code"));
    }
    press("Show sign-in code");
    answer(codeLasting(300s));
    press("Hide");
    EXPECT_EQ(handoff.state.get(), HandoffModel::State::idle);
}

// Collapsing the section while a request is pending drops the answer, so reopening offers a fresh
// code.
TEST_F(IPhoneSectionTest, ClosingWhileACodeIsMadeDropsIt)
{
    press("Show sign-in code");
    press("iPhone");
    EXPECT_FALSE(open);
    answer(codeLasting(300s));
    press("iPhone");
    EXPECT_TRUE(view.contains("Show sign-in code"));
}

// The failure text wraps and updates frequently, and "Try again" sends a second request.
TEST_F(IPhoneSectionTest, FailureWrapsWithTryAgain)
{
    press("Show sign-in code");
    account->handoffCalls.answerError(AccountError::unavailable);
    settle();
    const ui::Element failure = view.get("Can't reach Nocturo. Check your connection, then try again.");
    EXPECT_TRUE(failure.node().wraps);
    EXPECT_TRUE(failure.node().updatesFrequently);
    press("Try again");
    EXPECT_EQ(account->handoffCalls.calls(), 2);
}

TEST_F(IPhoneSectionTest, PairingShowsCopiesHidesAndRevokes)
{
    // "Start pairing" stays hidden until the pairing disclosure is opened.
    EXPECT_FALSE(view.contains("Start pairing"));
    press("Pair without the internet (same Wi-Fi)");
    EXPECT_TRUE(view.contains("Computer sharing is off"));
    press("Start pairing");
    const std::string code = *sharing.code.get();
    EXPECT_TRUE(view.contains(code));
    EXPECT_EQ(view.get(code).node().lineLimit, 5);

    // A copy the desktop refuses is not called copied.
    pasteboard.refusing = true;
    press("Copy code");
    EXPECT_FALSE(view.contains("Copied"));
    pasteboard.refusing = false;
    press("Copy code");
    EXPECT_EQ(pasteboard.text(), code);
    EXPECT_TRUE(view.contains("Copied"));
    press("Hide");
    EXPECT_FALSE(view.contains(code));
    press("Show pairing code");
    EXPECT_TRUE(view.contains(code));
    EXPECT_TRUE(view.contains("Copy code"));

    // Closing the disclosure clears the pairing code, and after reopening the button reads "Copy
    // code" again, not "Copied".
    press("Copy code");
    press("Pair without the internet (same Wi-Fi)");
    EXPECT_EQ(sharing.code.get(), std::nullopt);
    press("Pair without the internet (same Wi-Fi)");
    press("Show pairing code");
    EXPECT_TRUE(view.contains("Copy code"));

    // Revoking goes back to the start, and pairing again gives a code different from the old one.
    press("Stop sharing and revoke access");
    EXPECT_TRUE(view.contains("Start pairing"));
    press("Start pairing");
    EXPECT_NE(*sharing.code.get(), code);
}

} // namespace
} // namespace nocturo
