/*
 * Tests the invites section and the waitlist panel by inspecting the views they build over the
 * fixture's model and fake account. The fixture class rebuilds each view from bindings to its own
 * fields, so a test sets open, confirming, label and code directly and reads them back after a
 * press or a typed Return. Service calls stay pending on the fake account until the test answers
 * or enqueues a result and drains the executor with runUntilIdle. For that reason each test queues
 * its answers before the action that uses them.
 */
#include <gtest/gtest.h>

#include "account/AccountError.h"
#include "invites/InvitesFixture.h"
#include "invites/InvitesSection.h"
#include "invites/WaitlistPanel.h"
#include "ui/Inspection.h"

namespace nocturo {
namespace {

// The section and the panel over the fixture's model, with their view state held here as the popover does.
class InvitesViewsTest : public test::InvitesFixture {
protected:
    // Builds a new InvitesSection on every call; its bindings point at this fixture's fields, so
    // whatever the view writes through them lands where the test can check it.
    InvitesSection section()
    {
        return { invites, ui::Binding<bool>::to(open),
            ui::Binding<std::optional<std::string>>::to(confirming), ui::Binding<std::string>::to(label) };
    }
    ui::Inspection sectionView()
    {
        // The inspection keeps this closure and calls it again to rebuild the body, so a test can
        // change invites after creating the inspection and see the change in the same view.
        return ui::Inspection([this] { return section().body(); });
    }
    ui::Inspection panelView()
    {
        return ui::Inspection([this] {
            // The panel is bound only to code; everything else it shows comes from the shared
            // invites model.
            return WaitlistPanel { invites, ui::Binding<std::string>::to(code) }.body();
        });
    }

    // Starts expanded; tests that look at the collapsed header set it to false first.
    bool open = true;
    // Id of the single invite whose revoke waits for a second press; empty when no revoke is
    // pending.
    std::optional<std::string> confirming;
    std::string label;
    std::string code;
};

TEST_F(InvitesViewsTest, HeaderCountsTheInvitesLeft)
{
    // Collapsed, so the explainer must stay hidden while only the header is checked.
    open = false;
    struct Row {
        std::optional<int> available;
        const char* count;
        const char* label;
    };
    // An unknown list gives an empty count and a bare "Invites" label; 3 left gives "3 left"; 0
    // left gives "None left". The count is joined to the title with a comma in the accessibility
    // label.
    for (const Row& row : { Row { std::nullopt, "", "Invites" }, Row { 3, "3 left", "Invites, 3 left" },
             Row { 0, "None left", "Invites, None left" } }) {
        // listOf is only called when a count is given; otherwise the list stays unknown.
        invites.list = row.available ? std::optional(listOf(*row.available)) : std::nullopt;
        const auto view = sectionView();
        const auto header = view.getLabel(row.label);
        EXPECT_EQ(header.accessibilityHint(), "Expand");
        EXPECT_EQ(InvitesSection::count(invites.list.get()), row.count);
        EXPECT_FALSE(view.contains(InvitesSection::explainer));
    }
}

TEST_F(InvitesViewsTest, OpeningReadsTheListAndWaitsForItOrShowsTheProblem)
{
    auto view = sectionView();
    // Appearing starts a list read even though the test set no list.
    view.appear();
    executor.runUntilIdle();
    EXPECT_EQ(account.inviteCalls.calls(), 1) << "every appearance forces a read";
    EXPECT_TRUE(view.contains(InvitesSection::explainer));
    // The read is still unanswered here, so the progress indicator is showing.
    EXPECT_TRUE(view.findKind(ui::Kind::progress));

    account.inviteCalls.answerError(AccountError::unavailable);
    executor.runUntilIdle();
    // The model changed outside the view, so the test rebuilds the body before checking it.
    view.update();
    EXPECT_FALSE(view.findKind(ui::Kind::progress));
    EXPECT_TRUE(view.contains(AccountError(AccountError::unavailable).message()));
    view.disappear();
}

TEST_F(InvitesViewsTest, NewInvitePillFollowsTheInvitesLeft)
{
    invites.list = listOf(3);
    auto view = sectionView();
    EXPECT_TRUE(view.get("New invite").enabled);
    EXPECT_TRUE(view.get("Who's it for? (optional)").enabled);
    EXPECT_FALSE(view.contains(InvitesSection::allOut));

    // Same inspection, now with 0 left: the pill and the field turn off and the all-out notice
    // appears.
    invites.list = listOf(0);
    EXPECT_FALSE(view.get("New invite").enabled);
    EXPECT_FALSE(view.get("Who's it for? (optional)").enabled);
    EXPECT_TRUE(view.contains(InvitesSection::allOut));
    // Typing with Return into the disabled field reports failure, and no create reaches the
    // service.
    EXPECT_FALSE(view.type("Who's it for? (optional)", "Sam", true));
    EXPECT_TRUE(account.createdLabels.empty());
}

TEST_F(InvitesViewsTest, MakingEmptiesTheLabelOnlyWhenTheServiceMadeTheInvite)
{
    invites.list = listOf(3);
    auto view = sectionView();
    // Any busy id blocks a new invite, including one that belongs to another action.
    invites.busy = std::string(idA);
    view.type("Who's it for? (optional)", "Sam", true);
    executor.runUntilIdle();
    EXPECT_TRUE(account.createdLabels.empty()) << "Return does nothing while an action is busy";
    invites.busy = std::nullopt;

    // The first create fails with inviteLimit, and the refresh after it is answered with 3 left;
    // the typed label must survive that failure.
    account.createCalls.enqueueError(AccountError::inviteLimit);
    account.inviteCalls.enqueue(listOf(3));
    view.press("New invite");
    executor.runUntilIdle();
    EXPECT_EQ(label, "Sam");

    // The refresh after the successful create is queued before the Return that triggers it.
    account.inviteCalls.enqueue(listOf(2));
    view.type("Who's it for? (optional)", "Sam", true);
    executor.runUntilIdle();
    EXPECT_FALSE(view.contains("New invite"));
    // While the create is pending, the pill's title becomes "Making…" and the pill is disabled, so
    // a second press cannot start another create.
    EXPECT_FALSE(view.get("Making…").enabled) << "the pill waits while the invite is made";
    account.createCalls.answer(invite(idA, "abcd-1234"));
    executor.runUntilIdle();
    EXPECT_EQ(account.createdLabels.back(), "Sam");
    // The label is emptied only after the service returns the new invite.
    EXPECT_EQ(label, "");
    EXPECT_TRUE(view.contains(InvitesModel::madeNote));
}

TEST_F(InvitesViewsTest, InviteRowsAndTheTwoStepRevoke)
{
    HostedInvite labelled = invite(idA, "abcd-1234");
    labelled.label = "Sam";
    const HostedInvite unlabelled = invite(idB, "wxyz-5678");
    // The third argument marks an invite as already joined.
    const HostedInvite joined = invite("2d0b4c8a-5e3f-4a7b-8c1d-2e3f4a5b6c7d", "used-0001", true);
    invites.list = listOf(1, { labelled, unlabelled, joined });

    auto rowOf = [this](const HostedInvite& i) { return ui::Inspection(section().row(i)); };
    // A row with no label falls back to the title "Invite".
    EXPECT_TRUE(rowOf(unlabelled).contains("Invite"));
    EXPECT_FALSE(rowOf(joined).contains("Copy link"));
    EXPECT_FALSE(rowOf(joined).contains("Revoke"));

    // The first Revoke only records this id in confirming; nothing is sent to the service yet.
    rowOf(labelled).press("Revoke");
    EXPECT_EQ(confirming, idA);
    EXPECT_TRUE(rowOf(labelled).contains("Keep"));
    // Pressing Revoke on another row moves the confirmation to that row, and the first row's Keep
    // disappears.
    rowOf(unlabelled).press("Revoke");
    EXPECT_EQ(confirming, idB) << "only one invite awaits confirmation";
    EXPECT_FALSE(rowOf(labelled).contains("Keep"));
    rowOf(unlabelled).press("Keep");
    EXPECT_FALSE(confirming);
    EXPECT_TRUE(account.revokedIds.empty());

    // Two presses on the same row confirm the revoke, which clears confirming and sends only that
    // id.
    rowOf(unlabelled).press("Revoke");
    rowOf(unlabelled).press("Revoke");
    executor.runUntilIdle();
    EXPECT_EQ(account.revokedIds, std::vector<std::string> { idB });
    EXPECT_FALSE(confirming);
    EXPECT_TRUE(rowOf(unlabelled).findKind(ui::Kind::progress)) << "the busy row waits";
    // While one row is busy, Revoke is disabled on the other rows, but Copy link on them still
    // works.
    EXPECT_FALSE(rowOf(labelled).get("Revoke").enabled);
    EXPECT_TRUE(rowOf(labelled).press("Copy link"));
    // The copied link is the web endpoint plus "/i/" plus the invite's code.
    EXPECT_EQ(pasteboard.text(), web() + "/i/abcd-1234");
}

TEST_F(InvitesViewsTest, WaitlistPanelWithoutAStanding)
{
    // The model has no access standing, so the panel shows only the generic waitlist text, with no
    // copy button and no referral line.
    const auto view = panelView();
    EXPECT_TRUE(view.contains("You're on the waitlist"));
    EXPECT_TRUE(view.contains("Nocturo is letting people in a few at a time."));
    EXPECT_FALSE(view.contains("Copy"));
    EXPECT_FALSE(view.contains("friend"));
    EXPECT_TRUE(view.contains("Move up the line"));
}

TEST_F(InvitesViewsTest, WaitlistPanelShowsThePlaceAndTheLinkOnTheServicesHost)
{
    const std::string sibling = "https://www." + BuildSettings::current().siblingWebHost + "/r/abcd2345";
    AccessStanding s = standing(false, sibling);
    s.referrals = 1;
    invites.access = s;
    invites.problem = std::string("earlier");
    const auto view = panelView();
    EXPECT_TRUE(view.contains("You're #12 on the waitlist"));
    EXPECT_TRUE(view.contains("340 people are waiting. Nocturo is letting people in a few at a time."));
    // The panel shows the link under webHost(), yet Copy puts the exact sibling link on the
    // pasteboard.
    EXPECT_TRUE(view.contains(BuildSettings::current().webHost() + "/r/abcd2345"));
    // With one referral the sentence uses the singular "friend has".
    EXPECT_TRUE(view.contains("1 friend has joined through your link."));
    EXPECT_TRUE(view.press("Copy your share link"));
    EXPECT_EQ(pasteboard.text(), sibling);
    EXPECT_TRUE(view.contains(InvitesModel::copiedNote));
    // After the copy, the copied note is shown and the earlier problem text is not.
    EXPECT_FALSE(view.contains("earlier"));

    invites.access = standing(false, web() + "/r/abcd2341");
    EXPECT_FALSE(view.contains("Copy"));
}

TEST_F(InvitesViewsTest, JoiningFromThePanel)
{
    const auto view = panelView();
    // Whitespace-only text submitted with Return joins nothing and leaves Join disabled.
    view.type("Invite code or link", "   ", true);
    executor.runUntilIdle();
    EXPECT_FALSE(view.get("Join").enabled);

    // A lone newline typed without Return leaves Join pressable, but the press only shows the
    // paste sentence and sends no code.
    view.type("Invite code or link", "\n");
    EXPECT_TRUE(view.press("Join"));
    executor.runUntilIdle();
    EXPECT_TRUE(view.contains(InvitesModel::pasteSentence));
    EXPECT_TRUE(account.joinedCodes.empty());

    account.joinCalls.enqueueError(AccountError::inviteInvalid);
    // The code is sent trimmed, while the field keeps the spaces exactly as typed.
    view.type("Invite code or link", " abcd-1234 ", true);
    executor.runUntilIdle();
    EXPECT_EQ(code, " abcd-1234 ") << "a failed join keeps the typed text";
    EXPECT_TRUE(view.contains(AccountError(AccountError::inviteInvalid).message()));

    // The retry sends the same trimmed code again, which is why joinedCodes ends up holding it
    // twice.
    view.press("Join");
    executor.runUntilIdle();
    EXPECT_FALSE(view.contains("Join"));
    // While the join runs, the pill reads "Joining…" and is disabled.
    EXPECT_FALSE(view.get("Joining…").enabled) << "the pill waits while the join runs";
    account.joinCalls.answer(standing(true));
    executor.runUntilIdle();
    EXPECT_EQ(account.joinedCodes, (std::vector<std::string> { "abcd-1234", "abcd-1234" }));
    EXPECT_EQ(code, "");
}

} // namespace
} // namespace nocturo
