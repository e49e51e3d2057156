// Every text the application's views can show, drawn by the real renderer at the size its window gives
// it: each one whole, inside its bubble, button and window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "app/AppDelegate.h"
#include "app/MenuBarHint.h"
#include "app/MenuBarHintView.h"
#include "companion/Companion.h"
#include "companion/ScriptedDay.h"
#include "companion/UpdateState.h"
#include "desktop/DesktopPip.h"
#include "desktop/EffectView.h"
#include "desktop/PeekingPip.h"
#include "invites/InvitesModel.h"
#include "support/FakeAccount.h"
#include "support/FakePlatform.h"
#include "support/TextsDrawnWhole.h"
#include "ui/qt/HostingView.h"

namespace nocturo {
namespace {

// Draws `body` as its window does: `width` wide and at least `height` high, taller when it needs it
// (the hint card), or exactly `height` when `fixed`.
test::DrawnTexts drawn(std::function<ui::View()> body, int width, int height, bool fixed)
{
    ui::HostingView view(std::move(body));
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.renderNow();
    const int needed = !fixed && view.hasHeightForWidth() ? view.heightForWidth(width) : 0;
    view.show();
    view.resize(width, std::max(height, needed));
    QApplication::processEvents();
    // For a person to look at: NOCTURO_KEEP_TEXTS=<folder> keeps each drawing.
    if (const char* keep = std::getenv("NOCTURO_KEEP_TEXTS")) {
        static int drawing = 0;
        view.grab().save(QString::fromLocal8Bit(keep) + QStringLiteral("/texts-%1.png").arg(++drawing));
    }
    return test::measureTexts(view);
}

// `shortened`: texts set on one line that may end in an ellipsis where their card is narrower.
void expectWhole(const test::DrawnTexts& texts, const std::vector<std::string>& expected,
    const std::vector<std::string>& shortened = {})
{
    for (const std::string& fault : texts.cut) {
        if (std::none_of(shortened.begin(), shortened.end(),
                [&fault](const std::string& text) { return fault.rfind(text + ": drawn ", 0) == 0; })) {
            ADD_FAILURE() << fault;
        }
    }
    for (const std::string& text : expected) {
        EXPECT_NE(std::find(texts.shown.begin(), texts.shown.end(), text), texts.shown.end())
            << "not shown: " << text;
    }
}

TEST(TextsWhole, EveryHintCard)
{
    for (const std::string& note : { std::string(AppDelegate::welcomeText),
             std::string(AppDelegate::alreadyRunningText), std::string(AppDelegate::noTrayText),
             std::string(AppDelegate::welcomeKeyboardText), AppDelegate::updateText("0.12.3") }) {
        SCOPED_TRACE(note);
        const MenuBarHintView card { note, [] {} };
        expectWhole(
            drawn([card] { return card.body(); }, int(MenuBarHint::width), int(MenuBarHint::height), false),
            { note, "OK" });
    }
}

// The mascot's speech over each kind of day, on its 480 by 570 panel.
TEST(TextsWhole, EveryMascotMessage)
{
    for (const std::string stage : { "pet", "sleepy", "vampire", "local", "synced" }) {
        SCOPED_TRACE(stage);
        test::FakePlatform platform;
        Feed feed(
            platform.services(), nullptr, std::make_unique<test::FakeAccount>(*platform.executor), false);
        feed.checked = true;
        if (stage == "local" || stage == "synced") {
            feed.source = stage == "local" ? Feed::Source::local : Feed::Source::synced;
        } else {
            test::syncedDay(feed, stage);
        }
        DesktopPipModel model;
        model.talking = true;
        PeekingPip::State state;
        const PeekingPip pip { feed, model, {}, state, false };
        std::vector<std::string> expected { pip.message(), "Open my dashboard", "Nap for an hour",
            "Bye, Nocturo", "Quit Nocturo" };
        if (feed.activity.get()) {
            expected.push_back("Share my day");
        }
        expectWhole(
            drawn([&pip] { return pip.body(); }, int(PeekingPip::width), int(PeekingPip::height), true),
            expected);
    }
}

// Each effect's caption, with and without a day, on a small and a large screen.
TEST(TextsWhole, EveryEffectCaption)
{
    Activity day;
    day.minutes = 412;
    for (const ScreenEffect effect : { ScreenEffect::dusk, ScreenEffect::vampire, ScreenEffect::sunrise }) {
        for (const auto& shown : { std::optional<Activity>(day), std::optional<Activity>() }) {
            for (const platform::Rect screen :
                { platform::Rect { 0, 0, 1280, 720 }, platform::Rect { 0, 0, 2560, 1440 } }) {
                EffectModel model;
                model.message = DesktopPip::effectMessage(effect, shown);
                SCOPED_TRACE(model.message + " on " + std::to_string(int(screen.width)));
                model.tint = 1;
                model.pipShown = true;
                model.bubbleShown = true;
                const EffectView view(effect, model, screen);
                expectWhole(
                    drawn([&view] { return view.body(); }, int(screen.width), int(screen.height), true),
                    { model.message });
            }
        }
    }
}

// The popover's signed-out and waitlisted faces, and the dashboard's whole content over every stage.
TEST(TextsWhole, EveryPopoverFace)
{
    for (const std::string face : { "signin", "waitlist", "pet", "sleepy", "vampire", "none" }) {
        SCOPED_TRACE(face);
        test::ScriptedPopover popover;
        Feed& feed = popover.feed;
        Companion& companion = popover.companion;
        std::function<ui::View()> body = [&companion] { return companion.body(); };
        std::vector<std::string> expected { "Quit Nocturo" };
        std::vector<std::string> shortened;
        if (face == "signin") {
            expected.push_back("Check for updates");
        } else if (face == "waitlist") {
            popover.waitlisted();
            expected.insert(expected.end(), { "Sign out", "Update to 0.2.0" });
        } else {
            popover.dashboard(face);
            body = [&companion] { return test::wholeDashboard(companion); };
            expected.insert(expected.end(), { "Screen effects", "Open dashboard", "Check for updates" });
            // The token card's note stands on one line, cut short where the card is too narrow.
            if (const auto note = companion.tokenNote(*feed.activity.get())) {
                shortened.push_back(*note);
            }
        }
        expectWhole(drawn(body, 340, 0, false), expected, shortened);
    }
}

} // namespace
} // namespace nocturo
