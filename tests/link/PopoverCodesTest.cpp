// The iPhone section in the real tray popover, on the test services' display (skips elsewhere, fails there
// without one): however the popover closes, the phone sign-in code and the pairing code are put away.
#include <QApplication>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include "async/Spawn.h"
#include "link/HandoffModel.h"
#include "link/IPhoneSection.h"
#include "link/LinkPlatform.h"
#include "link/MacSharing.h"
#include "platform/ApplicationEvents.h"
#include "platform/qt/QtApplicationEvents.h"
#include "shell/TrayStatusItem.h"
#include "support/FakeAccount.h"
#include "support/Poll.h"
#include "support/TestServices.h"
#include "ui/qt/HostingView.h"

namespace nocturo {
namespace {

using namespace std::chrono_literals;

// Besides testing::Test the fixture derives from test::LinkPlatform; center, executor, defaults,
// secrets, transport and noon are used here without being declared in this class.
class PopoverCodesTest : public testing::Test, protected test::LinkPlatform {
protected:
    void SetUp() override
    {
        // Without DISPLAY the xcb platform has nothing to connect to, so the check happens before
        // any QApplication is built.
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            NOCTURO_NEEDS_TEST_SERVICES("an X display with a tray host");
        }
        // Pins Qt to xcb so the tray goes through the X display checked above, whatever platform
        // the environment would otherwise pick.
        qputenv("QT_QPA_PLATFORM", "xcb");
        // argc and argv are fixture members because QApplication keeps argc by reference and argv
        // must stay valid for the application's whole life.
        app = std::make_unique<QApplication>(argc, argv);
        // A tray host can appear some time after the display does, so availability is polled up to
        // pollLimitMs rather than read once.
        if (!spin([] { return QSystemTrayIcon::isSystemTrayAvailable(); })) {
            NOCTURO_NEEDS_TEST_SERVICES("a system tray on the display");
        }
        // Routes the application's Qt events into center, where the observers below pick them up
        // by notification name.
        platform::forwardApplicationEvents(*app, center);

        // Each observer appends its notification's name to heard; the focus test looks for both
        // names there after the popover closes.
        for (const char* name : { platform::windowDidResignKey, platform::applicationDidResignActive }) {
            observers.push_back(center.addObserver(
                name, std::nullopt, [this, name](const async::Notification&) { heard.push_back(name); }));
        }
        // Set before the tray is built, because the section's content reads *account.
        account->email = "pip@example.com";
        // The tray calls this builder for its content: an IPhoneSection over the fixture's models,
        // bound to the open and state fields, padded by 16.
        tray = std::make_unique<ui::TrayStatusItem>([this] {
            return IPhoneSection { handoff, *account, sharing, ui::Binding<bool>::to(open),
                ui::Binding<IPhoneSection::ViewState>::to(state), center }
                .body()
                .padding(16);
        });
        // Links the tray's content to all three models; account is held in a unique_ptr, hence
        // account.get().
        for (async::Observable* model :
            std::initializer_list<async::Observable*> { &handoff, &sharing, account.get() }) {
            tray->content().observe(*model);
        }
        tray->install();
        // Installation completes asynchronously, so the test waits for isInstalled before any
        // popover is opened.
        ASSERT_TRUE(spin([this] { return tray->isInstalled(); }));
    }

    void TearDown() override
    {
        // The tray goes first, then the executor is drained so work queued while it was torn down
        // runs while the models still exist; the QApplication is destroyed last.
        tray.reset();
        executor.runUntilIdle();
        app.reset();
    }

    // Runs both loops (the Qt one and the models' executor) until `done` holds.
    bool spin(const std::function<bool()>& done)
    {
        // The executor drain runs on every turn of the Qt wait, so model tasks move forward while
        // Qt events are processed.
        return test::spinUntil(done, test::pollLimitMs, [this] { executor.runUntilIdle(); });
    }

    // Opens the popover on the section with both codes showing.
    void openWithBothCodes()
    {
        tray->openPopover();
        ASSERT_TRUE(spin([this] { return tray->popover().isVisible(); }));
        // show() asks the fake account for a code, and the fake holds that call until it is
        // answered, so the wait below counts held calls.
        async::spawn(handoff.show());
        ASSERT_TRUE(spin([this] { return account->handoffCalls.held() == 1; }));
        // Answers the held call with a link and an expiry 300 s after noon.
        account->handoffCalls.answer(
            HandoffCode { *base::Url::parse("https://nocturo.app/p/" + std::string(43, 'q')),
                base::WallTime(std::chrono::seconds(std::int64_t(noon))) + 300s });
        // Sharing starts disabled, so the first opening enables it; later openings in the loop
        // find it still enabled, because closing hides only the code, and set the code from the
        // credential directly.
        if (!sharing.enabled.get()) {
            sharing.enable(true);
        } else {
            sharing.code = sharing.credential()->pairingCode();
        }
        ASSERT_TRUE(spin([this] {
            return handoff.state.get().kind == HandoffModel::State::showing && sharing.code.get();
        }));
        // Cleared so that only notifications raised after both codes are showing count.
        heard.clear();
    }

    int argc = 1;
    // Kept as a writable array because argv holds char*, not const char*.
    char name[32] = "nocturo_popover_codes_tests";
    char* argv[2] = { name, nullptr };
    std::unique_ptr<QApplication> app;
    // Declared before handoff, which is constructed from *account; members are initialised in
    // declaration order.
    std::unique_ptr<test::FakeAccount> account = std::make_unique<test::FakeAccount>(executor);
    HandoffModel handoff { *account, [](std::string_view, int) {
                              // Every request gets the same blank 340 by 340 bitmap; the string
                              // and the int are ignored.
                              return std::make_shared<const ui::Bitmap>(ui::Bitmap { 340, 340, {} });
                          } };
    // Constructed with false, so sharing starts disabled.
    MacSharing sharing { false, { defaults, secrets, &transport } };
    bool open = true;
    IPhoneSection::ViewState state { .wifiOpen = true };
    std::unique_ptr<ui::TrayStatusItem> tray;
    std::vector<async::Subscription> observers;
    std::vector<std::string> heard;
};

TEST_F(PopoverCodesTest, EveryWayOfClosingThePopoverPutsBothCodesAway)
{
    // The three ways of closing: the tray's own call, Escape on the popover, and a click on the
    // tray icon simulated by emitting activated with Trigger.
    const std::vector<std::pair<const char*, std::function<void()>>> closings {
        { "closePopover", [this] { tray->closePopover(); } },
        { "Escape", [this] { QTest::keyClick(&tray->popover(), Qt::Key_Escape); } },
        { "the tray icon", [this] { Q_EMIT tray->trayIcon().activated(QSystemTrayIcon::Trigger); } },
    };
    for (const auto& [how, close] : closings) {
        // Reopening with both codes on each pass starts every closing from the same state.
        openWithBothCodes();
        close();
        EXPECT_TRUE(spin([this] { return !tray->isPopoverOpen(); })) << how;
        EXPECT_TRUE(spin([this] { return handoff.state.get().kind == HandoffModel::State::idle; })) << how;
        EXPECT_TRUE(spin([this] { return !sharing.code.get().has_value(); })) << how;
        // The assertion checks that closing clears the code without turning sharing off.
        EXPECT_TRUE(sharing.enabled.get()) << how << ": only the code is hidden; sharing goes on";

        // The next opening offers both again instead of showing them.
        tray->openPopover();
        // This wait's result is not checked; the state checks below run either way.
        spin([this] { return tray->popover().isVisible(); });
        EXPECT_EQ(handoff.state.get().kind, HandoffModel::State::idle) << how;
        EXPECT_FALSE(sharing.code.get()) << how;
        // Closing again leaves the popover closed for the next pass of the loop.
        tray->closePopover();
        spin([this] { return !tray->isPopoverOpen(); });
    }
}

TEST_F(PopoverCodesTest, ClosingThePopoverTellsTheApplicationItLostTheFocus)
{
    openWithBothCodes();
    // The popover is given the focus so that closing it has a focus to lose.
    tray->popover().activateWindow();
    ASSERT_TRUE(spin([] { return QGuiApplication::focusWindow() != nullptr; }));
    // Cleared again so that any notification raised by the activation is not counted as one raised
    // by the closing.
    heard.clear();
    tray->closePopover();
    // On failure the stream prints how many notifications were heard.
    EXPECT_TRUE(spin([this] {
        return std::find(heard.begin(), heard.end(), platform::windowDidResignKey) != heard.end()
            && std::find(heard.begin(), heard.end(), platform::applicationDidResignActive) != heard.end();
    })) << heard.size();
}

} // namespace
} // namespace nocturo
