// The account rows as view trees, driven through the inspection API.

#include <optional>
#include <string>

#include "account/AccountHarness.h"
#include "account/AccountSection.h"
#include "support/FakeBrowser.h"
#include "ui/Inspection.h"
#include "ui/Palette.h"

namespace nocturo::test {
namespace {

// The texts these tests find elements by. A change to any view text must be made here as well.
const std::string signInTitle = "Sign in with nocturo.test";
const std::string waitingTitle = "Waiting for browser…";
const std::string hint = "Finish in your browser. Nocturo signs in here as soon as you're done.";
const std::string note = "Nocturo reads your day from every connected IDE, refreshed every 30 seconds.";

// Takes the first Rotation modifier on the element's node and returns 0 when there is none, which
// is how an unrotated chevron reads.
double rotationOf(const ui::Element& element)
{
    for (const auto& modifier : element.node().modifiers) {
        if (const auto* rotation = std::get_if<ui::mod::Rotation>(&modifier)) {
            return rotation->degrees;
        }
    }
    return 0;
}

// Each Inspection is built from a closure, and the tests change state after building it and expect
// later queries to follow. The section closure reads `open` through `this`, so a test flips that
// field to open or close the details.
class AccountRowsTest : public ScriptedAccountTest {
protected:
    ui::Inspection prompt(Account& account)
    {
        return ui::Inspection([&account] { return ui::View(SignInPrompt { account }); });
    }
    ui::Inspection section(Account& account)
    {
        return ui::Inspection([&account, this] {
            return ui::View(AccountSection { account, ui::Binding<bool>::to(open) });
        });
    }

    bool open = false;
};

// One prompt serves every row. While busy, the pill shows the waiting title and is disabled, and
// progress, Cancel and the hint appear. A problem shows as a warning only when it is not empty.
TEST_F(AccountRowsTest, SignInPromptFollowsBusyAndProblem)
{
    const struct {
        const char* name;
        bool busy;
        std::optional<std::string> problem;
        bool pillEnabled;
        bool waitingShown; // progress, Cancel and hint
        bool warningShown;
    } cases[] = {
        { "idle", false, std::nullopt, true, false, false },
        { "idle with a problem", false, "Sign-in expired.", true, false, true },
        { "idle with an empty problem", false, "", true, false, false },
        { "busy", true, std::nullopt, false, true, false },
    };
    auto account = make(false);
    const auto view = prompt(*account);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        account->busy = c.busy;
        account->problem = c.problem;
        const auto pill = view.get(c.busy ? waitingTitle : signInTitle);
        EXPECT_EQ(pill.enabled, c.pillEnabled);
        EXPECT_FALSE(view.contains(c.busy ? signInTitle : waitingTitle));
        EXPECT_EQ(view.contains("Cancel"), c.waitingShown);
        EXPECT_EQ(view.contains(hint), c.waitingShown);
        EXPECT_EQ(view.findKind(ui::Kind::progress).has_value(), c.waitingShown);
        EXPECT_EQ(c.problem && view.contains(*c.problem), c.warningShown);
    }
}

// The warning is danger-coloured, 11.5-point medium, wraps, and is marked as updating frequently.
TEST_F(AccountRowsTest, TheWarningIsDangerTextReadAgainOnChange)
{
    auto account = make(false);
    account->problem = "Nocturo can't reach the service.";
    const auto warning = prompt(*account).get("Nocturo can't reach the service.");
    EXPECT_EQ(warning.foreground, Palette::danger);
    EXPECT_EQ(warning.font, ui::Font::system(11.5, ui::Weight::medium));
    EXPECT_TRUE(warning.node().updatesFrequently);
    EXPECT_TRUE(warning.node().wraps);
}

// Pressing the pill needs a config reply before the browser opens. press() returns false for the
// disabled waiting pill. Cancel clears busy and leaves no problem text, since cancelled has an
// empty sentence. The browser is opened exactly once.
TEST_F(AccountRowsTest, ThePillSignsInAndCancelEndsTheWaitWithoutText)
{
    auto account = make(false);
    FakeBrowser browser;
    account->browserSessions = browser.factory();
    const auto view = prompt(*account);

    replyConfig();
    ASSERT_TRUE(view.press(signInTitle));
    executor.runUntilIdle();
    EXPECT_TRUE(browser.waiting());
    EXPECT_FALSE(view.press(waitingTitle)); // disabled while busy
    ASSERT_TRUE(view.press("Cancel"));
    executor.runUntilIdle();

    EXPECT_FALSE(account->busy.get());
    EXPECT_EQ(account->problem.get(), std::nullopt);
    EXPECT_TRUE(view.get(signInTitle).enabled);
    EXPECT_FALSE(view.contains("Cancel"));
    EXPECT_EQ(browser.opened().size(), 1u);
}

// The header's accessibility label names the e-mail when there is one, and its hint is Expand or
// Collapse by `open`. The note and Sign out appear only when open, the second text is the e-mail
// or an empty string, and the chevron turns 90 degrees when open. Each press on the header flips
// the binding.
TEST_F(AccountRowsTest, SectionHeaderDescribesTheAccountAndTogglesTheDetails)
{
    const struct {
        std::optional<std::string> email;
        bool open;
        std::string label;
        std::string hint;
    } cases[] = {
        { "pip@example.com", false, "Account, signed in as pip@example.com", "Expand" },
        { "pip@example.com", true, "Account, signed in as pip@example.com", "Collapse" },
        { std::nullopt, false, "Account", "Expand" },
        { std::nullopt, true, "Account", "Collapse" },
    };
    auto account = make(false);
    const auto view = section(*account);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label + " " + c.hint);
        account->email = c.email;
        open = c.open;
        const auto header = view.getLabel(c.label);
        EXPECT_EQ(header.accessibilityHint(), c.hint);
        EXPECT_EQ(view.contains(note), c.open);
        EXPECT_EQ(view.contains("Sign out"), c.open);
        const auto texts = view.texts();
        EXPECT_EQ(texts.at(1), c.email.value_or("")) << "the e-mail follows the title";

        std::optional<ui::Element> chevron;
        // If several chevrons matched, the last would win; the assertion needs at least one.
        for (const auto& element : view.elements()) {
            if (element.node().kind == ui::Kind::symbol && element.node().text == "chevron.right") {
                chevron = element;
            }
        }
        ASSERT_TRUE(chevron);
        EXPECT_EQ(rotationOf(*chevron), c.open ? 90 : 0);
    }

    open = false;
    account->email = "pip@example.com";
    ASSERT_TRUE(view.press("Account, signed in as pip@example.com"));
    EXPECT_TRUE(open);
    ASSERT_TRUE(view.press("Account, signed in as pip@example.com"));
    EXPECT_FALSE(open);
}

TEST_F(AccountRowsTest, ALongEmailStaysOnOneLineShortenedInTheMiddle)
{
    auto account = make(false);
    // A 200-character local part forces the single-line, middle-truncated layout.
    const std::string email = std::string(200, 'p') + "@example.com";
    account->email = email;
    const auto text = section(*account).get(email);
    EXPECT_EQ(text.node().lineLimit, 1);
    EXPECT_EQ(text.node().truncation, ui::Truncation::middle);
}

// The problem shows only when the section is open. An empty problem adds no text, leaving exactly
// title, empty e-mail, note and Sign out.
TEST_F(AccountRowsTest, SectionShowsItsProblemOnlyWhenOpenAndNotEmpty)
{
    auto account = make(false);
    const auto view = section(*account);
    account->problem = "Your session ended. Sign in again.";
    EXPECT_FALSE(view.contains("Your session ended. Sign in again."));
    open = true;
    EXPECT_TRUE(view.contains("Your session ended. Sign in again."));
    account->problem = "";
    EXPECT_EQ(view.texts(), (std::vector<std::string> { "Account", "", note, "Sign out" }));
}

TEST_F(AccountRowsTest, SignOutSignsOutOnce)
{
    // signedIn() uses up the config and grant replies, so the 204 queued next answers the logout
    // request.
    auto account = signedIn();
    const auto before = account->generation();
    open = true;
    const auto view = section(*account);
    http.enqueue(ScriptedHttpTransport::reply(204));
    ASSERT_TRUE(view.press("Sign out"));
    executor.runUntilIdle();
    EXPECT_EQ(account->email.get(), std::nullopt);
    // Signing out raises the generation by one, sends exactly one logout request, and drops the
    // header label back to "Account" while the section stays open.
    EXPECT_EQ(account->generation(), before + 1);
    int logouts = 0;
    for (const auto& request : http.requests()) {
        logouts += request.url.find("/auth/v1/logout") != std::string::npos;
    }
    EXPECT_EQ(logouts, 1);
    EXPECT_EQ(view.getLabel("Account").accessibilityHint(), "Collapse");
}

} // namespace
} // namespace nocturo::test
