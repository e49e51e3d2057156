// The popover as view trees: which face shows, the dashboard's header, hero, day summary and settings
// card, driven the way a user would, over an inert feed and a fake account.
#include "companion/Companion.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "companion/UpdateState.h"
#include "invites/InvitesModel.h"
#include "support/FakeAccount.h"
#include "support/FakePlatform.h"
#include "ui/Inspection.h"
#include "ui/Palette.h"
#include "ui/Stage.h"

namespace nocturo {
namespace {

using State = ReminderPermission::State;

Activity day(const std::string& stage, double minutes = 90, std::int64_t limit = 120)
{
    Activity a;
    a.minutes = minutes;
    a.limit = limit;
    a.stage = stage;
    a.enabled = true;
    a.clients = { { "claude", true } };
    return a;
}

HostedStatus hostedDay(bool pastCurfew, std::int64_t passMinutesLeft)
{
    HostedStatus s;
    s.stage = "vampire";
    s.minutes = 60;
    s.limit = 120;
    s.pastCurfew = pastCurfew;
    s.passMinutesLeft = passMinutesLeft;
    return s;
}

struct Shared {
    Activity activity;
    Stage stage;
    std::optional<base::Url> link;
};

// The switch labelled `label` (its row's title shows the same text).
ui::Element switchNamed(const ui::Inspection& view, const std::string& label)
{
    for (const ui::Element& element : view.elements()) {
        if (element.node().kind == ui::Kind::toggle && element.text() == label) {
            return element;
        }
    }
    throw ui::InspectionError("no switch " + label);
}

class CompanionTest : public ::testing::Test, protected test::FakePlatform {
protected:
    CompanionTest() { make(true); }
    ~CompanionTest() override
    {
        companion.reset();
        executor.reset();
        feed.reset();
    }

    // A popover over an inert feed, or (`live`) one that polls the fake account and asks the system for
    // the reminder permission.
    using SettingsPage = Companion::Environment::SettingsPage;

    void make(bool signedIn, bool live = false,
        std::optional<SettingsPage> settings = SettingsPage { "Settings", nullptr })
    {
        if (settings) {
            settings->open = [this] { ++settingsOpened; };
        }
        companion.reset();
        auto fake = std::make_unique<test::FakeAccount>(*executor);
        account = fake.get();
        if (signedIn) {
            account->email = "pip@example.com";
        }
        feed = std::make_unique<Feed>(services(), nullptr, std::move(fake), live);
        companion = std::make_unique<Companion>(*feed, updates,
            Companion::Environment { defaults, workspace, center, [this] { ++quits; }, [this] { ++closes; },
                [this](const Activity& a, Stage stage, const std::optional<base::Url>& link) {
                    shared.push_back({ a, stage, link });
                },
                std::move(settings) });
        renders = companion->changed().connect([this] { ++changes; });
    }

    ui::Inspection popover()
    {
        return ui::Inspection([this] { return companion->body(); });
    }

    UpdateState updates;
    test::FakeAccount* account = nullptr;
    std::unique_ptr<Feed> feed;
    std::unique_ptr<Companion> companion;
    async::Subscription renders;
    std::vector<Shared> shared;
    int quits = 0;
    int closes = 0;
    int changes = 0;
    int settingsOpened = 0;
};

// --- The frame --------------------------------------------------------------------------------------

TEST(CompanionFace, RestoringThenSignInThenWaitlistThenDashboard)
{
    using Face = Companion::Face;
    EXPECT_EQ(Companion::face(true, false, false), Face::restoring);
    EXPECT_EQ(Companion::face(true, true, false), Face::dashboard);
    EXPECT_EQ(Companion::face(false, false, false), Face::signIn);
    EXPECT_EQ(Companion::face(false, false, true), Face::signIn);
    EXPECT_EQ(Companion::face(false, true, true), Face::waitlist);
    EXPECT_EQ(Companion::face(false, true, false), Face::dashboard);
}

TEST(CompanionStatus, HeaderAndFooterFollowTheDayAndItsSource)
{
    struct Row {
        bool hasDay;
        Feed::Source source;
        const char* connection;
        ui::Color circle;
        const char* note;
    };
    const char* local = "Local reports only. Nocturo can't see all computer usage.";
    const char* synced = "Synced from your IDEs. Nocturo can't see all usage.";
    const Row rows[] = {
        { false, Feed::Source::local, "Offline", Palette::muted.withOpacity(0.5), local },
        { false, Feed::Source::synced, "Offline", Palette::muted.withOpacity(0.5), synced },
        { true, Feed::Source::local, "Local", Palette::accent, local },
        { true, Feed::Source::synced, "Synced", Palette::accent, synced },
    };
    for (const Row& row : rows) {
        const auto status = Companion::status(row.hasDay, row.source);
        EXPECT_EQ(status.connection, row.connection);
        EXPECT_EQ(status.circle, row.circle);
        EXPECT_EQ(status.note, row.note);
    }
}

TEST_F(CompanionTest, SignedOutShowsSignInNotTheDay)
{
    make(false);
    feed->activity = day("sleepy");
    const auto view = popover();
    EXPECT_TRUE(view.contains("Check for updates"));
    EXPECT_TRUE(view.find("Quit Nocturo").has_value());
    EXPECT_FALSE(view.contains("Good moment to land it."));
    EXPECT_FALSE(view.contains("Local"));
    EXPECT_FALSE(view.contains("Sign out"));
}

TEST_F(CompanionTest, WaitlistedShowsSignOutWithTheAddressAndNoDashboard)
{
    feed->waitlisted = true;
    feed->activity = day("pet");
    const auto view = popover();
    EXPECT_EQ(view.get("Sign out").control->node().tooltip, "Signed in as pip@example.com");
    EXPECT_TRUE(view.contains("Check for updates"));
    EXPECT_FALSE(view.contains("A good day to ship."));
    EXPECT_FALSE(view.contains("Synced from your IDEs. Nocturo can't see all usage."));

    EXPECT_TRUE(view.press("Sign out"));
    executor->runUntilIdle();
    EXPECT_EQ(view.find("Sign out"), std::nullopt) << "back to the signed-out face";
}

TEST_F(CompanionTest, DashboardHeaderAndFooterForALocalDayWhileSignedIn)
{
    feed->activity = day("vampire");
    const auto view = popover();
    EXPECT_TRUE(view.contains("Local"));
    EXPECT_TRUE(view.contains("Local reports only. Nocturo can't see all computer usage."));
    EXPECT_EQ(companion->connection(), "Local");
}

TEST_F(CompanionTest, QuitOnEveryFace)
{
    for (int face = 0; face < 3; ++face) {
        account->email = face == 0 ? std::nullopt : std::optional<std::string>("pip@example.com");
        feed->waitlisted = face == 1;
        const auto quit = popover().get("Quit Nocturo");
        ASSERT_TRUE(quit.control.has_value());
        EXPECT_EQ(quit.control->node().shortcut, (ui::KeyboardShortcut { "q", true }));
        EXPECT_EQ(quit.control->node().tooltip, "Quit Nocturo (Ctrl+Q)");
        EXPECT_TRUE(popover().press("Quit Nocturo"));
    }
    EXPECT_EQ(quits, 3);
}

TEST_F(CompanionTest, UpdateLinkStates)
{
    make(false);
    struct Row {
        std::optional<std::string> ready;
        bool canCheck;
        const char* title;
    };
    const Row rows[] = {
        { std::nullopt, true, "Check for updates" },
        { std::nullopt, false, "Check for updates" },
        { "2.4", true, "Update to 2.4" },
        { "2.4", false, "Update to 2.4" },
    };
    int checks = 0;
    updates.check = [&] { ++checks; };
    for (const Row& row : rows) {
        updates.ready = row.ready;
        updates.canCheck = row.canCheck;
        const auto view = popover();
        EXPECT_EQ(view.get(row.title).enabled, row.canCheck) << row.title;
        EXPECT_EQ(view.press(row.title), row.canCheck);
    }
    EXPECT_EQ(checks, 2);
}

// --- Hero and day summary ---------------------------------------------------------------------------

TEST_F(CompanionTest, HeroAndHeadlineFollowTheStage)
{
    struct Row {
        std::optional<std::string> stage; // none: no day
        bool checked;
        const char* badge;
        const char* label;
        const char* headline;
        const char* scene;
    };
    const char* happy = "Happy Nocturo in a sunny meadow";
    const char* noDay = "Nocturo can't see your desk yet.";
    const Row rows[] = {
        { std::nullopt, false, "NAPPING", happy, noDay, "scene-pet" },
        { std::nullopt, true, "NAPPING", happy, noDay, "scene-sleepy" },
        { "pet", true, "SUNNY", happy, "A good day to ship.", "scene-pet" },
        { "sleepy", true, "SLEEPY", "Sleepy Nocturo at twilight", "Good moment to land it.", "scene-sleepy" },
        { "vampire", true, "FANGS OUT", "Nocturo with tiny vampire fangs, coding under the stars",
            "Shipped enough. Log off?", "scene-vampire" },
        { "werewolf", true, "SUNNY", happy, "A good day to ship.", "scene-pet" },
    };
    for (const Row& row : rows) {
        feed->activity = row.stage ? std::optional<Activity>(day(*row.stage)) : std::nullopt;
        feed->checked = row.checked;
        feed->error = "Can't reach Nocturo right now.";
        const auto view = popover();
        const std::string name = row.stage.value_or("none");
        EXPECT_TRUE(view.contains(row.badge)) << name;
        const auto picture = view.findLabel(row.label);
        ASSERT_TRUE(picture.has_value()) << name;
        EXPECT_EQ(std::filesystem::path(picture->node().text).stem(), row.scene) << name;
        EXPECT_TRUE(view.contains(row.headline)) << name;
        EXPECT_EQ(view.contains("Share"), row.stage.has_value()) << name;
        EXPECT_EQ(view.contains("Can't reach Nocturo right now."), !row.stage.has_value()) << name;
        EXPECT_EQ(view.contains("Tokens today"), row.stage.has_value()) << name;
    }
}

TEST_F(CompanionTest, ShareHandsTheDayTheStageAndAReferralLinkWhenValid)
{
    feed->activity = day("sleepy");
    EXPECT_TRUE(popover().press("Share"));
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0].stage, Stage::sleepy);
    EXPECT_EQ(shared[0].activity.minutes, 90);
    EXPECT_EQ(shared[0].link, std::nullopt) << "no access standing";

    AccessStanding access;
    access.member = true;
    access.shareUrl = "https://" + BuildSettings::current().webHost() + "/r/abcd2345";
    feed->invites().access = access;
    EXPECT_TRUE(popover().press("Share"));
    ASSERT_EQ(shared.size(), 2u);
    ASSERT_TRUE(shared[1].link.has_value());

    access.shareUrl = "https://elsewhere.example/r/abcd2345";
    feed->invites().access = access;
    EXPECT_TRUE(popover().press("Share"));
    EXPECT_EQ(shared.at(2).link, std::nullopt);
}

TEST_F(CompanionTest, TimeBlockAndProgressBar)
{
    struct Row {
        double minutes;
        std::int64_t limit;
        const char* spent;
        const char* of;
        const char* label;
        double fraction;
    };
    const Row rows[] = {
        { 90, 120, "1h 30m", "of 2h", "75 percent of today's limit", 0.75 },
        { 91, 120, "1h 31m", "of 2h", "75 percent of today's limit", 91.0 / 120 },
        { 30, 0, "30m", "of 0m", "0 percent of today's limit", 0 },
        { 200, 120, "3h 20m", "of 2h", "100 percent of today's limit", 1 },
        { -60, 120, "0m", "of 2h", "-50 percent of today's limit", -0.5 },
    };
    for (const Row& row : rows) {
        feed->activity = day("sleepy", row.minutes, row.limit);
        const auto view = popover();
        EXPECT_TRUE(view.contains(row.spent)) << row.minutes;
        EXPECT_TRUE(view.contains(row.of)) << row.minutes;
        const auto bar = view.getLabel(row.label);
        EXPECT_DOUBLE_EQ(Companion::fraction(*feed->activity.get()), row.fraction);
        const auto& fill = bar.view.children().at(1).node().modifiers;
        EXPECT_TRUE(
            std::find(fill.begin(), fill.end(), ui::Modifier(ui::mod::RelativeWidth { row.fraction, 6 }))
            != fill.end())
            << row.minutes;
    }
    EXPECT_EQ(Companion::percent(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(Companion::percent(-1e300), 0);
}

TEST_F(CompanionTest, NoReportsYetOnlyWhileTrackingWithNobodyReporting)
{
    Activity a = day("pet");
    a.clients.clear();
    feed->activity = a;
    EXPECT_TRUE(popover().contains("No reports yet"));
    EXPECT_TRUE(popover().contains("Nobody yet"));
    a.enabled = false;
    feed->activity = a;
    EXPECT_FALSE(popover().contains("No reports yet"));
    EXPECT_TRUE(popover().contains("Tracking paused"));
}

TEST(CompanionCards, ReportingValue)
{
    Activity a = day("pet");
    a.clients = { { "claude", true }, { "gemini", false }, { "claude", true } };
    EXPECT_EQ(Companion::clientsValue(a), "Claude Code, Gemini, Claude Code");
    a.enabled = false;
    EXPECT_EQ(Companion::clientsValue(a), "—");
}

TEST(CompanionCards, SplitNamesAtMostThreeSharesInCompactNotation)
{
    using Share = HostedStatus::Share;
    EXPECT_EQ(
        Companion::split({ { "claude", 12345 }, { "codex", 3400 }, { "cursor", 800.9 }, { "cline", 5 } }),
        "Claude 12K · Codex 3.4K · Cursor 800");
    EXPECT_EQ(Companion::split({ Share { "gemini", 2500000 } }), "Gemini 2.5M");
}

TEST_F(CompanionTest, TokenValueAndNote)
{
    auto summary = [](bool enabled, std::vector<TokenSummary::Source> sources) {
        TokenSummary t;
        t.enabled = enabled;
        t.total = 1234;
        t.sources = std::move(sources);
        return t;
    };
    const TokenSummary::Source checked { true, 1.0, "ok", 0 };
    const TokenSummary::Source warned { true, 1.0, "ok", 2 };
    const TokenSummary::Source scanning { true, 1.0, "scanning", 0 };
    const TokenSummary::Source unchecked { true, std::nullopt, "ok", 0 };
    struct Row {
        const char* name;
        std::optional<TokenSummary> tokens;
        const char* value;
        std::optional<std::string> note;
    };
    const Row rows[] = {
        { "absent", std::nullopt, "—", "Not connected" },
        { "paused", summary(false, { checked }), "1.2K", "Scanning paused" },
        { "not observed", summary(true, { unchecked }), "—", "Connect token history" },
        { "warnings", summary(true, { checked, warned }), "1.2K", "Partial history" },
        { "scanning", summary(true, { checked, scanning }), "1.2K", "Partial history" },
        { "whole", summary(true, { checked }), "1.2K", std::nullopt },
    };
    for (const Row& row : rows) {
        Activity a = day("pet");
        a.tokens = row.tokens;
        EXPECT_EQ(Companion::tokenValue(a), row.value) << row.name;
        EXPECT_EQ(companion->tokenNote(a), row.note) << row.name;
    }

    // A hosted breakdown of two or more shares wins over every other note; one share does not.
    Activity a = day("pet");
    a.tokens = summary(true, { unchecked });
    HostedStatus hosted = hostedDay(false, 0);
    hosted.breakdown = std::vector<HostedStatus::Share> { { "claude", 1000 } };
    feed->hosted = hosted;
    EXPECT_EQ(companion->tokenNote(a), "Connect token history");
    hosted.breakdown->push_back({ "codex", 2000 });
    feed->hosted = hosted;
    EXPECT_EQ(companion->tokenNote(a), "Claude 1K · Codex 2K");
}

TEST_F(CompanionTest, NightPassRow)
{
    struct Row {
        const char* name;
        std::optional<HostedStatus> hosted;
        bool busy;
        std::optional<std::string> shown; // the pill's title or the running line
        bool enabled;
    };
    HostedStatus overLimit = hostedDay(false, 0);
    overLimit.minutes = 130;
    const Row rows[] = {
        { "loopback day", std::nullopt, false, std::nullopt, false },
        { "within the day", hostedDay(false, 0), false, std::nullopt, false },
        { "past curfew", hostedDay(true, 0), false, "15 more minutes", true },
        { "over the limit", overLimit, false, "15 more minutes", true },
        { "asking", hostedDay(true, 0), true, "Asking…", false },
        { "pass running", hostedDay(true, 12), false, "Night pass on · 12m left", true },
    };
    for (const Row& row : rows) {
        feed->activity = day("vampire");
        feed->hosted = row.hosted;
        feed->passBusy = row.busy;
        const auto view = popover();
        EXPECT_EQ(
            view.contains("Still landing something?"), row.shown && row.shown->find("Night pass on") != 0)
            << row.name;
        if (row.shown) {
            EXPECT_EQ(view.get(*row.shown).enabled, row.enabled) << row.name;
        }
    }
    feed->hosted = hostedDay(true, 0);
    feed->passBusy = false;
    feed->passProblem = "No night passes left today.";
    EXPECT_EQ(popover().get("No night passes left today.").foreground, Palette::danger);
    EXPECT_EQ(
        popover().get("15 more minutes").control->node().accessibilityHint, "Takes a 15-minute night pass");
}

// --- Settings card ----------------------------------------------------------------------------------

TEST_F(CompanionTest, RemindersRowOnlyWhileAskableOrDenied)
{
    struct Row {
        State state;
        std::optional<std::string> button;
    };
    const Row rows[] = {
        { State::unknown, std::nullopt },
        { State::notAsked, "Allow" },
        { State::allowed, std::nullopt },
        { State::denied, "Turn on in Settings" },
    };
    for (const Row& row : rows) {
        feed->reminders().state = row.state;
        const auto view = popover();
        EXPECT_EQ(view.contains("Gentle reminders"), row.button.has_value());
        // The phone section follows the effects row's divider directly when the row is gone.
        const auto texts = view.texts();
        const auto effects = std::find(texts.begin(), texts.end(), "Screen effects");
        ASSERT_NE(effects, texts.end());
        EXPECT_EQ(std::find(effects, texts.end(), "iPhone") - effects, row.button ? 4 : 2)
            << static_cast<int>(row.state);
        if (row.button) {
            EXPECT_TRUE(view.contains(*row.button));
        }
    }
    feed->reminders().state = State::denied;
    EXPECT_EQ(popover().get("Turn on in Settings").control->node().tooltip,
        "Notifications for Nocturo are off in Settings.");
    EXPECT_TRUE(popover().press("Turn on in Settings"));
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_TRUE(workspace.opened.empty());
}

TEST_F(CompanionTest, WithoutADesktopSettingsPageTheRowSaysSoAndOffersNothing)
{
    make(true, false, std::nullopt);
    feed->reminders().state = State::denied;
    const auto view = popover();
    EXPECT_TRUE(view.contains("Gentle reminders"));
    EXPECT_FALSE(view.contains("Turn on in Settings"));
    EXPECT_EQ(
        view.get("Off").node().tooltip, "Notifications for Nocturo are off in your desktop's settings.");
}

TEST_F(CompanionTest, AllowAsksThenTheRowFollowsTheAnswer)
{
    // An inert permission asks nothing.
    feed->reminders().state = State::notAsked;
    EXPECT_TRUE(popover().press("Allow"));
    executor->runUntilIdle();
    EXPECT_EQ(notifications.requests, 0);

    using Authorization = platform::Notifications::Authorization;
    struct Row {
        Authorization answer;
        std::optional<std::string> button;
    };
    const Row rows[]
        = { { Authorization::authorized, std::nullopt }, { Authorization::denied, "Turn on in Settings" } };
    for (const Row& row : rows) {
        notifications.permission = Authorization::notDetermined;
        notifications.requests = 0;
        make(true, true);
        executor->runUntilIdle();
        ASSERT_EQ(feed->reminders().state.get(), State::notAsked);
        notifications.permission = row.answer;
        EXPECT_TRUE(popover().press("Allow"));
        executor->runUntilIdle();
        EXPECT_EQ(notifications.requests, 1);
        EXPECT_EQ(popover().contains("Gentle reminders"), row.button.has_value());
        EXPECT_EQ(row.button && popover().contains(*row.button), row.button.has_value());
    }
}

TEST_F(CompanionTest, SwitchesWriteTheirKeysAtOnceAndStartOn)
{
    struct Row {
        const char* label;
        const char* key;
    };
    const Row rows[] = {
        { "Nocturo peeks when you overdo it", "desktopPipEnabled" },
        { "Screen effects", "screenEffectsEnabled" },
    };
    for (const Row& row : rows) {
        const auto view = popover();
        EXPECT_TRUE(switchNamed(view, row.label).node().isOn.get()) << row.key;
        const int before = changes;
        EXPECT_TRUE(view.toggle(row.label));
        EXPECT_EQ(defaults.value(row.key), platform::Defaults::Value(false));
        EXPECT_GT(changes, before) << "the popover redraws";
        EXPECT_TRUE(popover().toggle(row.label));
        EXPECT_EQ(defaults.value(row.key), platform::Defaults::Value(true));
    }
    EXPECT_EQ(switchNamed(popover(), "Screen effects").node().tooltip,
        "A short full-screen moment when Nocturo gets sleepy, grows fangs, or is happy again. Once a day "
        "each.");
    EXPECT_EQ(switchNamed(popover(), "Nocturo peeks when you overdo it").node().tooltip, "");

    // A write from elsewhere (the mascot's Hide) redraws the switch.
    const int before = changes;
    defaults.setBoolean("desktopPipEnabled", false);
    executor->runUntilIdle();
    EXPECT_GT(changes, before);
    EXPECT_FALSE(switchNamed(popover(), "Nocturo peeks when you overdo it").node().isOn.get());
}

TEST_F(CompanionTest, PreviewClosesThePopoverThenAsksForTheEffect)
{
    defaults.setBoolean("screenEffectsEnabled", false);
    std::vector<std::string> requests;
    auto watch = center.addObserver(previewEffectRequest, std::nullopt,
        [&](const async::Notification& note) { requests.push_back(note.object.value_or("")); });

    EXPECT_TRUE(popover().choose("Preview", "Cape and bats (fangs out)"));
    EXPECT_EQ(closes, 1);
    executor->advance(0.3);
    executor->runUntilIdle();
    EXPECT_TRUE(requests.empty());
    executor->advance(0.1);
    executor->runUntilIdle();
    EXPECT_EQ(requests, std::vector<std::string> { "vampire" });

    const auto menu = popover().get("Preview").control->node();
    std::vector<std::string> items;
    for (const auto& item : menu.items) {
        items.push_back(item.id + "=" + item.title);
    }
    EXPECT_EQ(items,
        (std::vector<std::string> {
            "dusk=Dusk (sleepy)", "vampire=Cape and bats (fangs out)", "sunrise=Sunrise (fangs back in)" }));
    EXPECT_EQ(menu.tooltip, "Watch an effect now. Any click ends it.");
}

TEST_F(CompanionTest, UpdateRow)
{
    EXPECT_EQ(Companion::updateTitle(std::nullopt, "1.4"), "Nocturo 1.4");
    EXPECT_EQ(Companion::updateTitle("1.5", "1.4"), "Nocturo 1.5 is ready");
    EXPECT_EQ(Companion::updateTitle(std::nullopt, ""), "Nocturo ");

    int checks = 0;
    updates.check = [&] { ++checks; };
    for (bool canCheck : { false, true }) {
        updates.canCheck = canCheck;
        updates.ready = std::nullopt;
        EXPECT_TRUE(popover().contains("Nocturo " + UpdateState::version()));
        EXPECT_EQ(popover().get("Check for updates").enabled, canCheck);
        updates.ready = "1.5";
        EXPECT_TRUE(popover().contains("Nocturo 1.5 is ready"));
        EXPECT_EQ(popover().press("Update"), canCheck);
    }
    EXPECT_EQ(checks, 1);
}

TEST_F(CompanionTest, DashboardRowOpensTheWebDashboardFromAnywhereInTheRow)
{
    const auto row = popover().get("Open dashboard");
    ASSERT_TRUE(row.control.has_value());
    EXPECT_TRUE(row.control->children().at(0).node().fullHitArea);
    EXPECT_TRUE(popover().press("Open dashboard"));
    EXPECT_EQ(
        workspace.opened, std::vector<std::string> { BuildSettings::current().webEndpoint + "/dashboard" });
}

TEST_F(CompanionTest, SectionsStartCollapsedAndOpenThroughTheirHeaders)
{
    struct Row {
        const char* header;
        bool Companion::*flag;
    };
    const Row rows[] = {
        { "Connected IDEs", &Companion::devicesOpen },
        { "Invites", &Companion::invitesOpen },
        { "iPhone", &Companion::iPhoneOpen },
    };
    for (const Row& row : rows) {
        EXPECT_FALSE(companion.get()->*row.flag) << row.header;
        const int before = changes;
        EXPECT_TRUE(popover().press(row.header));
        EXPECT_TRUE(companion.get()->*row.flag) << row.header;
        EXPECT_GT(changes, before) << row.header;
    }
    EXPECT_TRUE(popover().contains("Pair without the internet (same Wi-Fi)"));
    EXPECT_FALSE(companion->accountOpen);
}

} // namespace
} // namespace nocturo
