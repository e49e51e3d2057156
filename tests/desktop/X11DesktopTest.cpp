// Runs on the test services' X display (scripts/with-test-services); skips elsewhere.
// Before Qt, whose keyword macros would clash with its field names.
#include <gio/gio.h>

#include <QAbstractButton>
#include <QAbstractNativeEventFilter>
#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include <xcb/res.h>
#include <xcb/sync.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include "async/ManualExecutor.h"
#include "async/NotificationCenter.h"
#include "companion/Feed.h"
#include "desktop/Art.h"
#include "desktop/EffectWindow.h"
#include "desktop/FakeScreenDesktop.h"
#include "desktop/PeekingPip.h"
#include "desktop/ScreenEffects.h"
#include "desktop/StillsOnly.h"
#include "platform/linux/LinuxSystemState.h"
#include "platform/linux/x11/HeldInputShape.h"
#include "platform/linux/x11/X11.h"
#include "platform/qt/QtExecutor.h"
#include "platform/qt/QtScreens.h"
#include "shell/PanelWindow.h"
#include "shell/QtPanels.h"
#include "shell/QtScreenPanels.h"
#include "support/DayAtStage.h"
#include "support/FakeAccount.h"
#include "support/FakePlatform.h"
#include "support/Poll.h"
#include "support/TestServices.h"
#include "support/XDisplayApplication.h"
#include "support/XInput.h"
#include "ui/qt/Animator.h"
#include "ui/qt/HostingView.h"
#include "ui/qt/MovieWidget.h"

namespace nocturo {
namespace {

// The pointer moved to (x, y), as if by a real mouse.
void movePointer(int x, int y)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, x, y, 0);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

// Whether some window takes the pointer at (x, y): the server counts input shapes when it says so.
bool takesClicksAt(int x, int y)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, x, y, 0);
    xcb_query_pointer_reply_t* pointer
        = xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr);
    const bool taken = pointer && pointer->child != XCB_NONE;
    std::free(pointer);
    xcb_disconnect(connection);
    return taken;
}

// The innermost window that takes the pointer at (x, y), as the server would hand it a click there.
xcb_window_t windowAt(int x, int y)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_window_t window = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, window, x, y, 0);
    for (;;) {
        xcb_query_pointer_reply_t* pointer
            = xcb_query_pointer_reply(connection, xcb_query_pointer(connection, window), nullptr);
        const xcb_window_t child = pointer ? pointer->child : xcb_window_t(XCB_NONE);
        std::free(pointer);
        if (child == XCB_NONE) {
            break;
        }
        window = child;
    }
    xcb_disconnect(connection);
    return window;
}

// A connection of the test's own to the display, to read what the window manager made of our windows.
class Display {
public:
    Display()
        : connection_(xcb_connect(nullptr, nullptr))
        , root_(xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root)
    {
    }
    ~Display() { xcb_disconnect(connection_); }

    xcb_atom_t atom(const char* name) const
    {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }
    std::vector<std::uint32_t> values(xcb_window_t window, const char* property) const
    {
        auto* reply = xcb_get_property_reply(connection_,
            xcb_get_property(connection_, 0, window, atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr);
        std::vector<std::uint32_t> out;
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            out.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return out;
    }
    bool hasState(xcb_window_t window, const char* state) const
    {
        const auto states = values(window, "_NET_WM_STATE");
        return std::find(states.begin(), states.end(), atom(state)) != states.end();
    }
    // Mapped, with every window above it mapped: what the window manager shows on this workspace.
    bool viewable(xcb_window_t window) const
    {
        auto* reply = xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const bool shown = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return shown;
    }
    std::optional<std::uint32_t> workspace() const
    {
        const auto current = values(root_, "_NET_CURRENT_DESKTOP");
        return current.empty() ? std::nullopt : std::optional(current.front());
    }
    bool managed() const { return !values(root_, "_NET_SUPPORTING_WM_CHECK").empty(); }
    xcb_window_t root() const { return root_; }

    // A desktop's bar along the right edge of `screen`, `width` wide, taking its space from the work
    // area as a panel does; gone with the display connection or `remove`.
    xcb_window_t addBar(const QRect& screen, int width) const
    {
        const xcb_window_t bar = xcb_generate_id(connection_);
        const auto depth = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root_depth;
        xcb_create_window(connection_, depth, bar, root_, std::int16_t(screen.right() + 1 - width),
            std::int16_t(screen.y()), std::uint16_t(width), std::uint16_t(screen.height()), 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, bar, atom("_NET_WM_WINDOW_TYPE"),
            XCB_ATOM_ATOM, 32, 1, &dock);
        // left, right, top, bottom, then the start and end of each along its edge.
        const std::uint32_t strut[12] = { 0, std::uint32_t(width), 0, 0, 0, 0, std::uint32_t(screen.y()),
            std::uint32_t(screen.bottom()), 0, 0, 0, 0 };
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, bar, atom("_NET_WM_STRUT_PARTIAL"),
            XCB_ATOM_CARDINAL, 32, 12, strut);
        xcb_map_window(connection_, bar);
        xcb_flush(connection_);
        return bar;
    }
    void remove(xcb_window_t window) const
    {
        xcb_destroy_window(connection_, window);
        xcb_flush(connection_);
    }

    // The server's present time, read from the stamp on a zero-length property change.
    std::uint32_t serverTime() const
    {
        if (clock_ == XCB_NONE) {
            clock_ = xcb_generate_id(connection_);
            const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_create_window(connection_, 0, clock_, root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        }
        xcb_change_property(
            connection_, XCB_PROP_MODE_APPEND, clock_, atom("_TEST_CLOCK"), XCB_ATOM_INTEGER, 32, 0, nullptr);
        xcb_flush(connection_);
        for (;;) {
            xcb_generic_event_t* event = xcb_wait_for_event(connection_);
            if (!event) {
                return 0;
            }
            const bool stamp = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
            const std::uint32_t time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
            std::free(event);
            if (stamp) {
                return time;
            }
        }
    }
    // A window of another program that takes the X focus now, at the server's present time, past the
    // window manager.
    xcb_window_t takeFocus() const
    {
        const xcb_window_t window = xcb_generate_id(connection_);
        const std::uint32_t bypass = 1;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, 10, 10, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &bypass);
        xcb_map_window(connection_, window);
        xcb_flush(connection_);
        if (test::pollUntil([&] { return viewable(window); })) {
            xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
            xcb_flush(connection_);
        }
        return window;
    }
    // The process of the client that made `window`, as the server knows it.
    pid_t ownerPid(xcb_window_t window) const
    {
        const xcb_res_client_id_spec_t asked { window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID };
        auto* reply = xcb_res_query_client_ids_reply(
            connection_, xcb_res_query_client_ids(connection_, 1, &asked), nullptr);
        pid_t pid = 0;
        for (auto it
             = reply ? xcb_res_query_client_ids_ids_iterator(reply) : xcb_res_client_id_value_iterator_t {};
             it.rem; xcb_res_client_id_value_next(&it)) {
            // A process id is the one answer that carries a value of its own, four bytes long.
            if (xcb_res_client_id_value_value_length(it.data) == 1) {
                pid = pid_t(*xcb_res_client_id_value_value(it.data));
            }
        }
        std::free(reply);
        return pid;
    }
    xcb_window_t focus() const
    {
        auto* reply = xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
        const xcb_window_t focus = reply ? reply->focus : xcb_window_t(XCB_NONE);
        std::free(reply);
        return focus;
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_;
    mutable xcb_window_t clock_ = XCB_NONE;
};

void switchWorkspace(int index)
{
    QProcess::execute("wmctrl", { "-s", QString::number(index) });
}

// The widget's native window, whatever frame the window manager put around it.
xcb_window_t nativeWindow(const QWidget& widget)
{
    return static_cast<xcb_window_t>(widget.winId());
}

class QtDisplay : public testing::Test {
protected:
    void SetUp() override
    {
        if (!app) {
            NOCTURO_NEEDS_TEST_SERVICES("an X display");
        }
        if (!display.managed()) {
            NOCTURO_NEEDS_TEST_SERVICES("a window manager on the display");
        }
    }

    test::XDisplayApplication app { "nocturo_desktop_display_tests" };
    Display display;
    platform::QtExecutor executor;
    async::ExecutorScope scope { executor };
    async::NotificationCenter center { &executor };
};

// The window manager's side of holding a window's frames, as Xwayland's window manager plays it: at each
// change of the window's frame counter it holds the frames (an odd value; Xwayland's allow-commits
// property 0) or lets them go (even; 1), as long as it is not stalled.
class FrameHolder {
public:
    explicit FrameHolder(xcb_window_t window)
        : connection_(xcb_connect(nullptr, nullptr))
        , window_(window)
        , allowCommits_(platform::x11Atom(connection_, "_XWAYLAND_ALLOW_COMMITS"))
    {
        std::free(xcb_sync_initialize_reply(connection_, xcb_sync_initialize(connection_, 3, 1), nullptr));
    }
    ~FrameHolder() { xcb_disconnect(connection_); }

    // Answers the counter's present value, unless stalled.
    void answer()
    {
        if (!stalledUntil_.hasExpired()) {
            return;
        }
        const auto counters = platform::x11PropertyValues(connection_, window_,
            platform::x11Atom(connection_, "_NET_WM_SYNC_REQUEST_COUNTER"), XCB_ATOM_CARDINAL, 2);
        if (counters.size() < 2) {
            return;
        }
        const auto value = platform::x11Reply(xcb_sync_query_counter_reply(
            connection_, xcb_sync_query_counter(connection_, counters[1]), nullptr));
        if (!value) {
            return;
        }
        const bool holding = value->counter_value.lo % 2 == 1;
        if (answered_ && *answered_ == holding) {
            return;
        }
        answered_ = holding;
        holds_ += holding ? 1 : 0;
        const std::uint32_t allowed = holding ? 0 : 1;
        xcb_change_property(
            connection_, XCB_PROP_MODE_REPLACE, window_, allowCommits_, XCB_ATOM_CARDINAL, 32, 1, &allowed);
        xcb_flush(connection_);
    }
    // Answers nothing for `ms`.
    void stall(int ms) { stalledUntil_ = QDeadlineTimer(ms); }
    int holds() const { return holds_; }

private:
    xcb_connection_t* connection_;
    xcb_window_t window_;
    xcb_atom_t allowCommits_;
    std::optional<bool> answered_;
    int holds_ = 0;
    QDeadlineTimer stalledUntil_; // expired: not stalled
};

// A window manager that held the frames before and then answers later than the window waits, as a busy
// one does, is asked again: the input shape stays held frame by frame, never given up for good.
TEST_F(QtDisplay, TheInputShapeIsHeldAgainAfterTheWindowManagerAnsweredLateOnce)
{
    QWidget window;
    window.setGeometry(100, 100, 200, 200);
    window.winId();
    auto* held = new ui::HeldInputShape(window);
    held->hold(QRect());
    FrameHolder holder(static_cast<xcb_window_t>(window.winId()));
    window.show();
    // The window draws all the time, as the mascot does.
    QTimer painting;
    QObject::connect(&painting, &QTimer::timeout, &window, [&window] { window.update(); });
    painting.start(30);
    const auto answering = [&holder] { holder.answer(); };
    ASSERT_TRUE(test::spinUntil([&] { return holder.holds() >= 3; }, test::pollLimitMs, answering))
        << "the frames were never held";
    holder.stall(ui::HeldInputShape::patienceMs + 500);
    const int before = holder.holds();
    EXPECT_TRUE(test::spinUntil([&] { return holder.holds() >= before + 3; }, test::pollLimitMs, answering))
        << "the window stopped asking to hold its frames after one late answer";
}

TEST_F(QtDisplay, PanelsStayOnEveryWorkspaceAboveOrdinaryWindowsAndOutOfTaskBars)
{
    platform::QtScreens screens(center);
    const platform::Rect screen = screens.frames().front();
    ui::QtScreenPanels panels;
    const platform::Rect place { screen.maxX() - 480, screen.maxY() - 570, 480, 570 };
    auto mascot
        = panels.show([] { return ui::Text("Pip"); }, {}, place, ui::ScreenPanels::Level::floating, true);
    auto effect = panels.show(
        [] { return ui::Text("Vampire"); }, {}, screen, ui::ScreenPanels::Level::aboveDock, true);
    QWidget ordinary;
    ordinary.setGeometry(100, 100, 300, 200);
    ordinary.show();

    QWidget* mascotWindow = nullptr;
    QWidget* effectWindow = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top != &ordinary) {
            (top->width() == 480 ? mascotWindow : effectWindow) = top;
        }
    }
    ASSERT_TRUE(mascotWindow && effectWindow);
    const xcb_window_t ids[] = { nativeWindow(*mascotWindow), nativeWindow(*effectWindow) };
    ASSERT_TRUE(test::spinUntil([&] {
        return display.viewable(ids[0]) && display.viewable(ids[1])
            && display.viewable(nativeWindow(ordinary));
    }));
    // Placed where asked, the window manager notwithstanding.
    EXPECT_TRUE(test::spinUntil([&] { return mascot->frame() == place; }))
        << mascot->frame().x << "," << mascot->frame().y;
    // What the window manager keeps of each: on all workspaces, kept above, in no task bar or pager.
    for (const xcb_window_t id : ids) {
        EXPECT_EQ(display.values(id, "_NET_WM_DESKTOP"), std::vector<std::uint32_t> { 0xFFFFFFFF });
        for (const char* state :
            { "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER" }) {
            EXPECT_TRUE(display.hasState(id, state)) << state;
        }
    }

    const auto before = display.workspace();
    ASSERT_TRUE(before);
    const int other = *before == 0 ? 1 : 0;
    switchWorkspace(other);
    ASSERT_TRUE(test::spinUntil([&] { return display.workspace() == std::uint32_t(other); }));
    EXPECT_TRUE(test::spinUntil([&] { return !display.viewable(nativeWindow(ordinary)); }))
        << "an ordinary window stays behind on its workspace";
    EXPECT_TRUE(display.viewable(ids[0])) << "the mascot is on the new workspace too";
    EXPECT_TRUE(display.viewable(ids[1])) << "so is the effect";
    EXPECT_TRUE(mascot->isOpen());
    switchWorkspace(int(*before));
    EXPECT_TRUE(test::spinUntil([&] { return display.workspace() == before; }));
    mascot->close();
    effect->close();
}

// A busy desktop may put an effect's panel on screen seconds after it was made; the effect still plays
// whole from then. Here the window is not exposed before the application's loop runs again, while the
// effect's clock moves on by itself.
TEST_F(QtDisplay, AnEffectPlaysItsWholeTimelineFromWhenItsWindowIsFirstExposed)
{
    platform::QtScreens screens(center);
    const platform::Rect screen = screens.frames().front();
    async::ManualExecutor clock;
    async::ExecutorScope timeline { clock };
    test::FakeScreenDesktop desk; // clicks and Reduce Motion only
    ui::QtScreenPanels panels;
    EffectWindow effect({ clock, panels, desk }, ScreenEffect::dusk, screen, "Winding down.", nullptr);
    QWindow* window = nullptr;
    for (QWindow* top : QGuiApplication::topLevelWindows()) {
        if (top->isVisible() && top->geometry() == ui::wholeRect(screen)) {
            window = top;
        }
    }
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(window->isExposed());
    effect.start();
    clock.advance(5);
    EXPECT_EQ(effect.model().tint.get(), 0) << "the timeline ran while the window was not on screen";

    ASSERT_TRUE(test::spinUntil([&] { return window->isExposed(); }));
    clock.advance(0.05);
    EXPECT_EQ(effect.model().tint.get(), 1);
    clock.advance(5.9);
    EXPECT_TRUE(effect.panel().isOpen()) << "the dusk lasts its 6 s from the exposure";
    clock.advance(0.1);
    EXPECT_FALSE(effect.panel().isOpen());
    EXPECT_TRUE(effect.finished());
}

// Where full screen would hide the desktop's bars (GNOME), a panel covering the screen covers its work
// area instead, its view still laid out for the whole screen, the bars over the rest; and a panel put
// below the mascot stays there, by the window manager's own stacking.
TEST_F(QtDisplay, BelowTheDesktopsBarsAScreenPanelCoversTheWorkAreaAndStaysBelowTheMascot)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect whole = screen->geometry();
    const QRect before = screen->availableGeometry();
    const xcb_window_t bar = display.addBar(whole, whole.right() - before.right() + 60);
    ASSERT_TRUE(test::spinUntil([&] { return screen->availableGeometry().right() < before.right(); }));
    const QRect area = screen->availableGeometry();

    ui::QtScreenPanels panels({ .belowDesktopBars = true });
    const platform::Rect place { double(area.right() + 1 - 480), double(area.bottom() + 1 - 570), 480, 570 };
    auto mascot
        = panels.show([] { return ui::Text("Pip"); }, {}, place, ui::ScreenPanels::Level::floating, true);
    const platform::Rect frame { double(whole.x()), double(whole.y()), double(whole.width()),
        double(whole.height()) };
    auto dusk
        = panels.show([] { return ui::Text("Dusk"); }, {}, frame, ui::ScreenPanels::Level::floating, true);
    dusk->orderBelow(*mascot);

    QWidget* duskWindow = nullptr;
    QWidget* mascotWindow = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible()) {
            (top->width() == 480 ? mascotWindow : duskWindow) = top;
        }
    }
    ASSERT_TRUE(duskWindow && mascotWindow);
    EXPECT_TRUE(test::spinUntil([&] { return duskWindow->geometry() == area; }))
        << duskWindow->x() << "," << duskWindow->y() << " " << duskWindow->width() << "x"
        << duskWindow->height();
    EXPECT_FALSE(display.hasState(nativeWindow(*duskWindow), "_NET_WM_STATE_FULLSCREEN"));
    const auto* view = duskWindow->findChild<ui::HostingView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->geometry(), whole.translated(-area.topLeft()))
        << "the view is laid out for the whole screen";

    const auto stacked = [&] {
        const auto order = display.values(display.root(), "_NET_CLIENT_LIST_STACKING"); // bottom first
        const auto at = [&](const QWidget& w) {
            return std::find(order.begin(), order.end(), nativeWindow(w)) - order.begin();
        };
        return at(*mascotWindow) < std::ptrdiff_t(order.size()) && at(*duskWindow) < at(*mascotWindow);
    };
    EXPECT_TRUE(test::spinUntil(stacked)) << "the dusk is above the mascot";
    dusk->close();
    mascot->close();
    display.remove(bar);
    ASSERT_TRUE(test::spinUntil([&] { return screen->availableGeometry() == before; }));
}

// A desktop's bar laid out after the card was placed (both started at login), then gone again: the card
// keeps clear of it, by the work area the window manager tells.
TEST_F(QtDisplay, ACardFollowsTheWorkAreaWhenABarTakesOrGivesBackItsSpace)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    ui::QtPanels panels;
    const auto card = panels.showNearMenuBar(ui::Text("note"), 320, 96);
    QWidget* window = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->width() == 320) {
            window = top;
        }
    }
    ASSERT_NE(window, nullptr);
    const auto byBar = [&] {
        return ui::QtPanels::placement({}, window->size(), screen->availableGeometry(), screen->geometry());
    };
    const QRect before = screen->availableGeometry();
    ASSERT_EQ(window->pos(), byBar());

    // Wider than any bar already at the right edge, so the work area surely shrinks.
    const xcb_window_t bar
        = display.addBar(screen->geometry(), screen->geometry().right() - before.right() + 100);
    ASSERT_TRUE(test::spinUntil([&] { return screen->availableGeometry().right() < before.right(); }))
        << "the window manager takes the bar's space from the work area";
    EXPECT_TRUE(test::spinUntil([&] { return window->pos() == byBar(); }))
        << window->pos().x() << "," << window->pos().y() << " with the work area's right edge at "
        << screen->availableGeometry().right();

    display.remove(bar);
    ASSERT_TRUE(test::spinUntil([&] { return screen->availableGeometry() == before; }));
    EXPECT_TRUE(test::spinUntil([&] { return window->pos() == byBar(); }))
        << "back in the corner once the bar has gone";
    card->close();
}

// A reader's focus command reaches a card although the X focus moved to another program after the last
// event the application read: the server drops a focus request stamped older than its last focus change.
TEST_F(QtDisplay, AReadersFocusCommandReachesACardRightAfterTheFocusWentElsewhere)
{
    ui::QtPanels panels;
    const auto card = panels.showNearMenuBar(ui::Button(ui::Text("OK"), [] {}), 320, 96);
    QWidget* window = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->width() == 320) {
            window = top;
        }
    }
    ASSERT_NE(window, nullptr);
    auto* ok = window->findChild<QAbstractButton*>();
    ASSERT_NE(ok, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return display.viewable(nativeWindow(*window)); }));

    // From here on the application reads no event: the focus moves a clock tick after the last it read.
    const std::uint32_t read = display.serverTime();
    ASSERT_TRUE(test::pollUntil([&] { return display.serverTime() != read; }));
    const xcb_window_t elsewhere = display.takeFocus();
    ASSERT_TRUE(test::pollUntil([&] { return display.focus() == elsewhere; }));

    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(ok);
    ASSERT_NE(reader, nullptr);
    reader->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    EXPECT_TRUE(test::spinUntil([&] { return display.focus() == nativeWindow(*window) && ok->hasFocus(); }))
        << "the X focus is on 0x" << std::hex << display.focus();
    display.remove(elsewhere);
    card->close();
}

// The window manager stopped, as a busy one is late, until this goes.
class StalledWindowManager {
public:
    explicit StalledWindowManager(const Display& display)
    {
        const auto check = display.values(display.root(), "_NET_SUPPORTING_WM_CHECK");
        pid_ = check.empty() ? 0 : display.ownerPid(check.front());
        stalled_ = pid_ > 0 && ::kill(pid_, SIGSTOP) == 0;
    }
    ~StalledWindowManager() { resume(); }
    bool stalled() const { return stalled_; }
    void resume()
    {
        if (stalled_) {
            ::kill(pid_, SIGCONT);
            stalled_ = false;
        }
    }

private:
    pid_t pid_ = 0;
    bool stalled_ = false;
};

// Whether the X server has told the application that `window` lost the focus.
class FocusOutSeen final : public QAbstractNativeEventFilter {
public:
    explicit FocusOutSeen(xcb_window_t window)
        : window_(window)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~FocusOutSeen() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    bool seen = false;

    bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override
    {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_FOCUS_OUT) {
            seen = seen || reinterpret_cast<const xcb_focus_out_event_t*>(event)->event == window_;
        }
        return false;
    }

private:
    xcb_window_t window_;
};

// Counts the times Qt calls one window inactive.
class Deactivations : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::WindowDeactivate;
        return false;
    }
};

// Qt calls the application inactive a moment after one of its windows lost the focus, unless the
// server gives one the focus meanwhile, even when it has since called another window active on its own
// request. A reader's focus command on the mascot in that moment, with the window manager late to hand
// the focus over, still reaches it; left, the mascot refuses the focus again.
TEST_F(QtDisplay, AReadersFocusCommandReachesTheMascotThoughQtCallsItInactiveBeforeTheWindowManagerActs)
{
    QWidget before; // a window of the application that had the focus, a closing menu's owner say
    before.setGeometry(100, 100, 200, 100);
    before.show();
    before.activateWindow();
    ASSERT_TRUE(
        test::spinUntil([&] { return before.isActiveWindow() && display.focus() == nativeWindow(before); }));

    ui::QtScreenPanels panels;
    auto mascot = panels.show([] { return ui::Button(ui::Text("Pip"), [] {}); }, {}, { 400, 250, 480, 300 },
        ui::ScreenPanels::Level::floating, true);
    QWidget* window = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        window = top->isVisible() && top != &before ? top : window;
    }
    ASSERT_NE(window, nullptr);
    auto* button = window->findChild<QAbstractButton*>();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return display.viewable(nativeWindow(*window)); }));
    Deactivations deactivations;
    window->installEventFilter(&deactivations);

    StalledWindowManager manager(display);
    ASSERT_TRUE(manager.stalled());
    FocusOutSeen left(nativeWindow(before));
    const xcb_window_t elsewhere = display.takeFocus();
    ASSERT_TRUE(test::spinUntil([&] { return left.seen; }));
    // No event has been handled since: Qt still calls `before` active, its moment to give up running.
    ASSERT_TRUE(before.isActiveWindow());
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(reader, nullptr);
    reader->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    ASSERT_TRUE(test::spinUntil([&] { return deactivations.count > 0; }))
        << "Qt did not call the mascot inactive before the window manager acted";

    manager.resume();
    EXPECT_TRUE(test::spinUntil([&] {
        return display.focus() == nativeWindow(*window) && button->hasFocus();
    })) << "the X focus is on 0x"
        << std::hex << display.focus();
    // Left, it refuses the focus again.
    const xcb_window_t next = display.takeFocus();
    EXPECT_TRUE(test::spinUntil(
        [&] { return window->windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus); }));
    display.remove(next);
    display.remove(elsewhere);
    mascot->close();
}

// Counts the mouse presses and key presses that reach one window.
class Presses : public QObject {
public:
    int mouse = 0;
    int keys = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        mouse += event->type() == QEvent::MouseButtonPress;
        keys += event->type() == QEvent::KeyPress;
        return false;
    }
};

// Return in Xvfb's default keymap.
void pressReturn()
{
    test::xPressKey(36);
}

TEST_F(QtDisplay, AClickThroughPanelLetsClicksReachTheWindowBeneathAndStillHearsKeysOnceFocused)
{
    QWidget beneath;
    beneath.setGeometry(200, 200, 600, 400);
    Presses below;
    beneath.show();
    beneath.windowHandle()->installEventFilter(&below);
    ASSERT_TRUE(test::spinUntil([&] { return display.viewable(nativeWindow(beneath)); }));
    ui::QtScreenPanels panels;
    auto panel = panels.show(
        [] { return ui::Text("Pip"); }, {}, { 300, 250, 480, 300 }, ui::ScreenPanels::Level::floating, true);
    QWidget* window = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        window = top->isVisible() && top != &beneath ? top : window;
    }
    ASSERT_TRUE(window);
    Presses on;
    window->windowHandle()->installEventFilter(&on);
    ASSERT_TRUE(test::spinUntil([&] { return display.viewable(nativeWindow(*window)); }));

    // The window manager's frame around the panel lets the click through as well.
    ASSERT_TRUE(test::spinUntil([&] { return windowAt(500, 400) == nativeWindow(beneath); }));
    test::xClick(500, 400, 1);
    EXPECT_TRUE(test::spinUntil([&] { return below.mouse == 1; }))
        << "the window beneath did not get the click";
    EXPECT_EQ(on.mouse, 0);
    panel->setIgnoresMouse(false);
    ASSERT_TRUE(test::spinUntil([&] { return windowAt(500, 400) == nativeWindow(*window); }));
    test::xClick(500, 400, 1);
    EXPECT_TRUE(test::spinUntil([&] { return on.mouse == 1; })) << "the panel did not take the click";
    EXPECT_EQ(below.mouse, 1);

    // Letting clicks through again leaves its keyboard alone: focused on purpose, it hears keys.
    panel->setIgnoresMouse(true);
    window->windowHandle()->setFlag(Qt::WindowDoesNotAcceptFocus, false);
    window->activateWindow();
    ASSERT_TRUE(test::spinUntil([&] { return window->isActiveWindow(); }));
    pressReturn();
    EXPECT_TRUE(test::spinUntil([&] { return on.keys == 1; })) << "the focused panel did not hear the key";
    panel->close();
}

TEST_F(QtDisplay, WhileTheMascotTalksAClickOnTheEmptyPanelClosesItsBubblesAndTheMascotStillTakesItsOwn)
{
    // The user types in a text field of another window while the bubbles are open.
    QLineEdit typing;
    typing.setGeometry(700, 100, 300, 40);
    typing.show();
    typing.activateWindow();
    ASSERT_TRUE(test::spinUntil([&] { return typing.isActiveWindow() && typing.hasFocus(); }));

    test::FakePlatform desktop;
    Feed feed { desktop.services(), nullptr, std::make_unique<test::FakeAccount>(*desktop.executor), false };
    DesktopPipModel model;
    model.talking = true;
    PeekingPip::State state;
    int closes = 0;
    int toggles = 0;
    PeekingPip::Actions actions;
    actions.close = [&] { ++closes; };
    actions.toggle = [&] { ++toggles; };
    ui::QtScreenPanels panels;
    const platform::Rect place { 100, 100, PeekingPip::width, PeekingPip::height };
    const auto body = [&] { return PeekingPip { feed, model, actions, state }.body(); };
    auto panel = panels.show(body, { &model, &state }, place, ui::ScreenPanels::Level::floating, false);
    ASSERT_TRUE(test::spinUntil([&] { return panel->isOpen(); }));

    // The bubbles stand at the trailing side above the mascot; the top-left corner is empty.
    const QPoint empty(int(place.x) + 20, int(place.y) + 20);
    ASSERT_TRUE(test::spinUntil(
        [&] { return takesClicksAt(empty.x(), empty.y()) && QGuiApplication::topLevelAt(empty); }));
    test::xClick(empty.x(), empty.y(), 1);
    EXPECT_TRUE(test::spinUntil([&] { return closes == 1; }))
        << "a click beside the bubbles did not close them";
    EXPECT_EQ(toggles, 0);

    // The mascot, drawn at the bottom, above the empty panel, still takes its own click.
    test::xClick(int(place.x + place.width) - 15 - 225, int(place.y + place.height) - 60, 1);
    EXPECT_TRUE(test::spinUntil([&] { return toggles == 1; })) << "the mascot did not take its click";
    EXPECT_EQ(closes, 1);

    // Neither click took the keyboard: every key typed goes on to the text field.
    for (const std::uint8_t key : { 38, 56, 54 }) { // a, b, c
        test::xPressKey(key);
    }
    EXPECT_TRUE(test::spinUntil([&] { return typing.text() == "abc"; })) << typing.text().toStdString();
    EXPECT_TRUE(typing.isActiveWindow());
    panel->close();
}

// The pixels of `window` as the X server holds them (its children's drawing included).
QImage windowPixels(xcb_window_t window, QSize size)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    auto* reply = xcb_get_image_reply(connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, std::uint16_t(size.width()),
            std::uint16_t(size.height()), ~0u),
        nullptr);
    QImage image;
    if (reply && reply->depth == 32) {
        image = QImage(xcb_get_image_data(reply), size.width(), size.height(), size.width() * 4,
            QImage::Format_ARGB32_Premultiplied)
                    .copy();
    }
    std::free(reply);
    xcb_disconnect(connection);
    return image;
}

// What the part `part` (device pixels) of `window` shows, watched until three different pictures went by:
// each must be one of `drawn`.
void showsOnly(xcb_window_t window, QSize pixels, qreal ratio, QRect part, const std::vector<QImage>& drawn)
{
    std::set<int> seen;
    int foreign = 0;
    test::spinUntil([&] {
        QImage shown = windowPixels(window, pixels).copy(part);
        shown.setDevicePixelRatio(ratio);
        const auto same = std::find(drawn.begin(), drawn.end(), shown);
        if (same == drawn.end()) {
            ++foreign;
        } else {
            seen.insert(int(same - drawn.begin()));
        }
        return seen.size() >= 3 || foreign > 0;
    });
    EXPECT_EQ(foreign, 0) << "the window showed a picture Qt does not draw";
    EXPECT_GE(seen.size(), 3u) << "it did not play";
}

int childWindows(xcb_window_t window)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    auto* reply = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    const int children = reply ? xcb_query_tree_children_length(reply) : -1;
    std::free(reply);
    xcb_disconnect(connection);
    return children;
}

// The pixmaps the X server holds for whoever made `window`'s child window, and their bytes: the server's
// own account (its resource extension).
struct Pixmaps {
    int count = -1;
    qsizetype bytes = 0;
};
Pixmaps childsPixmaps(xcb_window_t window)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    Pixmaps pixmaps;
    auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (tree && xcb_query_tree_children_length(tree) == 1) {
        // Any resource of a client names that client.
        const xcb_res_resource_id_spec_t all { 0, 0 };
        auto* sizes = xcb_res_query_resource_bytes_reply(connection,
            xcb_res_query_resource_bytes(connection, xcb_query_tree_children(tree)[0], 1, &all), nullptr);
        if (sizes) {
            pixmaps.count = 0;
            for (auto it = xcb_res_query_resource_bytes_sizes_iterator(sizes); it.rem;
                 xcb_res_resource_size_value_next(&it)) {
                const auto& [resource, bytes, references, uses] = it.data->size;
                if (resource.type == XCB_ATOM_PIXMAP) {
                    ++pixmaps.count;
                    pixmaps.bytes += bytes;
                }
            }
        }
        std::free(sizes);
    }
    std::free(tree);
    xcb_disconnect(connection);
    return pixmaps;
}

// The mascot's panel on the test display, on a day at the sleepy stage.
struct SleepyMascot {
    SleepyMascot()
    {
        test::dayAtStage(feed);
        const platform::Rect place { 100, 100, PeekingPip::width, PeekingPip::height };
        panel = panels.show(
            [this] {
                return PeekingPip { feed, model, {}, state, still }.body();
            },
            { &model, &state }, place, ui::ScreenPanels::Level::floating, false);
    }
    ~SleepyMascot() { panel->close(); }

    // Its movie widget, once it draws something.
    ui::MovieWidget* movie() const
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            for (QWidget* child : top->findChildren<QWidget*>()) {
                if (auto* found = dynamic_cast<ui::MovieWidget*>(child);
                    found && found->movie() && top->isVisible()) {
                    return found;
                }
            }
        }
        return nullptr;
    }

    test::FakePlatform desktop;
    Feed feed { desktop.services(), nullptr, std::make_unique<test::FakeAccount>(*desktop.executor), false };
    DesktopPipModel model;
    PeekingPip::State state;
    bool still = false;
    ui::QtScreenPanels panels;
    std::shared_ptr<ui::ScreenPanel> panel;
};

TEST_F(QtDisplay, TheMascotsMovieLoopPlayedByTheXServerShowsExactlyWhatQtDrawsFrameByFrame)
{
    SleepyMascot mascot;
    DesktopPipModel& model = mascot.model;
    bool& still = mascot.still;
    ASSERT_TRUE(test::spinUntil([&] { return mascot.panel->isOpen() && mascot.movie(); }));
    ui::MovieWidget* movie = mascot.movie();
    QWidget* window = movie->window();
    const auto native = static_cast<xcb_window_t>(window->winId());
    // In device pixels (the test also runs at a device pixel ratio of 2, where the movie is smoothed).
    const qreal ratio = window->devicePixelRatioF();
    const QSize pixels = window->size() * ratio;

    // Qt's own drawing of the whole window at each frame of the loop.
    const auto qtFrames = [&] {
        ui::FramePlayer& player = *movie->movie();
        const int now = player.frameNumber();
        std::vector<QImage> drawn;
        for (int frame = 0; frame < player.framesKept(); ++frame) {
            player.seek(frame);
            QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            window->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            drawn.push_back(image);
        }
        player.seek(now);
        return drawn;
    };
    const auto showsQtsFrames
        = [&] { showsOnly(native, pixels, ratio, QRect(QPoint(), pixels), qtFrames()); };

    // Once its first pass is over, the server plays it, in a window of its own inside the panel.
    ASSERT_TRUE(test::spinUntil([&] { return movie->onServer(); }));
    EXPECT_FALSE(movie->movie()->timerRunning()) << "the application still wakes for every frame";
    EXPECT_EQ(childWindows(native), 1);
    // The server's copy is the one kept: at most the frame on screen, smoothed for a check, stays here,
    // and the decoded frames but that one are kept compressed.
    EXPECT_LE(movie->framesScaled(), 1);
    const auto packed = [&] { return movie->movie()->framesPacked() == movie->movie()->framesKept() - 1; };
    EXPECT_TRUE(test::spinUntil(packed));
    showsQtsFrames();

    // Moved to another screen, or its screen's refresh rate changed: the server's counter is timed again
    // and the loop played at that pace. (This display's one screen cannot change its mode: the two
    // signals the window and its screen would send stand in.)
    QScreen* screen = window->windowHandle()->screen();
    const std::function<void()> changes[] = {
        [&] { Q_EMIT screen->refreshRateChanged(144); },
        [&] { Q_EMIT window->windowHandle()->screenChanged(screen); },
    };
    for (const auto& change : changes) {
        const int measured = movie->serverPaceMeasures();
        change();
        EXPECT_FALSE(movie->onServer()) << "frames queued at the old pace play on";
        ASSERT_TRUE(test::spinUntil([&] { return movie->onServer(); }));
        EXPECT_EQ(movie->serverPaceMeasures(), measured + 1);
        showsQtsFrames();
    }

    // Hovering lifts it with a spring: Qt draws it while it moves, then the server plays it at its new
    // place.
    model.hovering = true;
    ASSERT_TRUE(test::spinUntil([&] { return !movie->onServer(); }));
    ASSERT_TRUE(test::spinUntil([&] { return movie->onServer(); }));
    EXPECT_LE(movie->framesScaled(), 1);
    EXPECT_TRUE(test::spinUntil(packed));
    showsQtsFrames();

    // Standing still under Reduce Motion: on one frame, Qt's, and nothing of the server's left.
    still = true;
    model.hovering = false;
    ASSERT_TRUE(test::spinUntil([&] { return !movie->onServer() && childWindows(native) == 0; }));
    ASSERT_TRUE(test::spinUntil([&] { return !ui::Animator::shared().running(); }));
    EXPECT_FALSE(movie->movie()->timerRunning());
    const std::vector<QImage> drawn = qtFrames();
    EXPECT_TRUE(test::spinUntil([&] {
        QImage shown = windowPixels(native, pixels);
        shown.setDevicePixelRatio(ratio);
        return shown == drawn[std::size_t(movie->movie()->frameNumber())];
    }));
}

// Without its movie files the mascot's still breathes: sinks 6 points and rises again, 2.6 s each way. It
// used to be an image moved by an animated offset, which Qt repainted at every whole point; it is a loop
// now, which the X server plays like the movie's.
TEST_F(QtDisplay, TheBreathingStillPlayedByTheXServerShowsExactlyWhatQtDrewOfTheAnimatedStillAtItsPace)
{
    const test::StillsOnly stills;
    SleepyMascot mascot;
    ASSERT_TRUE(test::spinUntil(
        [&] { return mascot.panel->isOpen() && mascot.state.breathing.get() && mascot.movie(); }));
    ui::MovieWidget* movie = mascot.movie();
    QWidget* window = movie->window();
    const auto native = static_cast<xcb_window_t>(window->winId());
    const qreal ratio = window->devicePixelRatioF();
    const QSize pixels = window->size() * ratio;
    // The strip of the art that peeks up, in the window's device pixels.
    QWidget* strip = movie->parentWidget();
    while (strip && strip->size() != QSize(int(PeekingPip::artWidth), int(PeekingPip::peekHeight))) {
        strip = strip->parentWidget();
    }
    ASSERT_NE(strip, nullptr);
    const QRect art(strip->mapTo(window, QPoint()) * ratio, strip->size() * ratio);

    // Qt's drawing of the strip as the breath drew it before: the image moved by an offset, at each whole
    // point the animated offset passes.
    const auto breaths = [&](bool lifted) {
        std::vector<QImage> drawn;
        for (int sink = 0; sink <= 6; ++sink) {
            const double offset = PeekingPip::rise(Stage::sleepy, false, lifted) + sink;
            ui::HostingView view([offset] {
                return ui::Image(Art::image("pip-sleepy"))
                    .resizable()
                    .frame(ui::FrameSpec { .width = PeekingPip::artWidth, .height = PeekingPip::stillHeight })
                    .offset(0, offset)
                    .frame(ui::FrameSpec { .width = PeekingPip::artWidth,
                        .height = PeekingPip::peekHeight,
                        .alignment = ui::Alignment::top() })
                    .clipShape(ui::Shape::rectangle());
            });
            view.setAttribute(Qt::WA_DontShowOnScreen);
            view.renderNow();
            view.show();
            view.resize(strip->size());
            QApplication::processEvents();
            QImage image(art.size(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            drawn.push_back(image);
        }
        return drawn;
    };
    const auto showsTheOldBreath
        = [&](bool lifted) { showsOnly(native, pixels, ratio, art, breaths(lifted)); };

    // Its pace is the animated offset's: each picture comes when the offset, rounded to whole points as
    // the animator draws it, reaches its sink, and stays until it leaves it.
    const auto& frames = movie->movie()->frames();
    const ui::Animation breath = ui::Animation::easeInOut(2.6).repeatingForever(true);
    int start = 0;
    for (const ui::FramePlayer::Frame& frame : frames) {
        const int sink = int(std::lround((frame.offset.y() - frames.front().offset.y()) / ratio));
        SCOPED_TRACE(testing::Message() << "sink " << sink << " from " << start << " ms");
        for (const double at : { start + 0.6, start + frame.delay / 2.0, start + frame.delay - 0.6 }) {
            EXPECT_EQ(std::round(6 * breath.progress(at / 1000)), sink) << at << " ms";
        }
        start += frame.delay;
    }
    EXPECT_EQ(start, 5200) << "one breath there and back";

    // The server plays it; the application wakes neither for its frames nor for the animator.
    ASSERT_TRUE(test::spinUntil([&] { return movie->onServer(); }));
    EXPECT_FALSE(movie->movie()->timerRunning());
    EXPECT_TRUE(test::spinUntil([&] { return !ui::Animator::shared().running(); }));
    showsTheOldBreath(false);
    // Every frame is the one picture shifted: the server holds it once, with room for the breath above
    // and below it.
    QRect reach;
    for (const ui::FramePlayer::Frame& frame : frames) {
        reach |= QRect(frame.offset, frame.image.size());
    }
    const Pixmaps held = childsPixmaps(native);
    EXPECT_EQ(held.count, 1);
    EXPECT_EQ(held.bytes, movie->bytesOnServer());
    EXPECT_LE(held.bytes, qsizetype(reach.width()) * (reach.height() + std::lround(6 * ratio)) * 4);

    // Hovering lifts it with a spring: Qt draws it while it moves, then the server breathes it up there.
    mascot.model.hovering = true;
    ASSERT_TRUE(test::spinUntil([&] { return !movie->onServer(); }));
    ASSERT_TRUE(test::spinUntil([&] { return movie->onServer(); }));
    showsTheOldBreath(true);
}

TEST_F(QtDisplay, OnlyAFullScreenWindowOfTheApplicationInFrontHoldsEffectsBack)
{
    platform::QtScreens screens(center);
    platform::LinuxSystemState system;
    QWidget window;
    window.setGeometry(50, 50, 800, 600);
    window.show();
    window.activateWindow();
    const auto fullScreen = [&] {
        return ScreenEffects::fullScreenAppShowing(
            screens.frames(), system.frontmostProcess(), system.windows());
    };
    ASSERT_TRUE(test::spinUntil([&] { return system.frontmostProcess() == std::int32_t(getpid()); }))
        << "the window manager makes the new window active";
    // Judged once the window list has it at its own size.
    ASSERT_TRUE(test::spinUntil([&] {
        const auto windows = system.windows();
        return windows && std::any_of(windows->begin(), windows->end(), [](const auto& w) {
            return w.owner == std::int32_t(getpid()) && w.bounds && w.bounds->width == 800
                && w.bounds->height == 600;
        });
    }));
    EXPECT_FALSE(fullScreen()) << "an ordinary window";

    window.showFullScreen();
    // Qt, too, must have heard the window manager's answer: reading the state before the window manager
    // applied the request, it may think the window normal for a while, and would then take showNormal()
    // for nothing to do.
    EXPECT_TRUE(test::spinUntil([&] {
        return display.hasState(nativeWindow(window), "_NET_WM_STATE_FULLSCREEN") && window.isFullScreen();
    }));
    EXPECT_TRUE(test::spinUntil(fullScreen)) << "a full-screen window of the application in front";

    window.showNormal();
    EXPECT_TRUE(test::spinUntil([&] { return !fullScreen(); }));
}

// Stands in for one lock service on a bus: answers GetActive (or the login manager's LockedHint)
// with `locked`, answers "not supported", or never answers.
class LockService : public QDBusVirtualObject {
public:
    enum class Answer { unlocked, locked, notSupported, silent };

    LockService(QDBusConnection::BusType bus, QString service, QString path)
        : bus_(QDBusConnection::connectToBus(bus, "stand-in " + service))
        , service_(std::move(service))
        , path_(std::move(path))
    {
        bus_.registerVirtualObject(path_, this);
    }
    ~LockService() override
    {
        bus_.unregisterService(service_);
        bus_.unregisterObject(path_);
        QDBusConnection::disconnectFromBus(bus_.name());
    }

    // Nothing: the name is not on the bus at all.
    void set(std::optional<Answer> answer)
    {
        answer_ = answer;
        if (answer) {
            bus_.registerService(service_);
        } else {
            bus_.unregisterService(service_);
        }
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        switch (answer_.value_or(Answer::silent)) {
        case Answer::silent:
            message.setDelayedReply(true);
            return true;
        case Answer::notSupported:
            connection.send(message.createErrorReply("org.freedesktop.DBus.Error.NotSupported",
                "This method is not supported by this screen saver"));
            return true;
        default:
            break;
        }
        const bool locked = answer_ == Answer::locked;
        const QVariant value
            = message.member() == "Get" ? QVariant::fromValue(QDBusVariant(locked)) : QVariant(locked);
        connection.send(message.createReply(value));
        return true;
    }

    // This stand-in's own name on its bus.
    QString owner() const { return bus_.baseService(); }

private:
    QDBusConnection bus_;
    QString service_;
    QString path_;
    std::optional<Answer> answer_;
};

TEST_F(QtDisplay, TheLockIsAskedAfreshOfTheScreenSaversAndTheLoginManager)
{
    using A = LockService::Answer;
    LockService freedesktop(
        QDBusConnection::SessionBus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver");
    LockService gnome(QDBusConnection::SessionBus, "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver");
    LockService login(
        QDBusConnection::SystemBus, "org.freedesktop.login1", "/org/freedesktop/login1/session/auto");
    struct Row {
        const char* what;
        std::optional<A> freedesktop, gnome, login;
        bool locked;
        bool waitsForTheBound;
    };
    const Row rows[] = {
        { "no lock service at all", std::nullopt, std::nullopt, std::nullopt, false, false },
        { "the screen saver is active", A::locked, std::nullopt, std::nullopt, true, false },
        { "and then no longer", A::unlocked, std::nullopt, std::nullopt, false, false },
        { "GNOME: its own screen saver knows", A::notSupported, A::locked, A::unlocked, true, false },
        { "GNOME, unlocked", A::notSupported, A::unlocked, std::nullopt, false, false },
        { "the login manager's lock hint", A::unlocked, std::nullopt, A::locked, true, false },
        { "a screen saver that never answers", A::silent, std::nullopt, A::unlocked, false, true },
        { "one that knows answers for it", A::silent, A::locked, std::nullopt, true, false },
    };
    int started = 0;
    QDBusServiceWatcher watcher(
        "org.gnome.ScreenSaver", QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForRegistration);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceOwnerChanged,
        [&](const QString&, const QString&, const QString& owner) {
            started += !owner.isEmpty() && owner != gnome.owner();
        });
    // Long enough that a loaded machine answering slowly is never mistaken for waiting out the bound.
    constexpr int bound = 1500;
    platform::LinuxSystemState system({ .lockAnswerMs = bound });
    for (const Row& row : rows) {
        freedesktop.set(row.freedesktop);
        gnome.set(row.gnome);
        login.set(row.login);
        std::optional<bool> answer;
        QElapsedTimer clock;
        clock.start();
        system.askScreenLocked([&](bool locked) {
            EXPECT_FALSE(answer) << row.what << ": answered twice";
            answer = locked;
        });
        ASSERT_TRUE(test::spinUntil([&] { return answer.has_value(); })) << row.what;
        EXPECT_EQ(*answer, row.locked) << row.what;
        if (row.waitsForTheBound) {
            // A coarse timer may fire up to a twentieth early.
            EXPECT_GE(clock.elapsed(), bound * 19 / 20 - 5) << row.what;
        } else {
            EXPECT_LT(clock.elapsed(), bound) << row.what << ": no need to wait";
        }
    }
    // Asking must not start a screen saver that is not running: GNOME's can be started by the bus wherever
    // it is installed (as on this machine), and would stand up on every question outside GNOME.
    EXPECT_EQ(started, 0) << "a screen saver was started by a question";
}

TEST(X11Desktop, ScreensPanelsIdleTimeAndClicksAnywhere)
{
    test::XDisplayApplication app("nocturo_desktop_display_tests");
    if (!app) {
        NOCTURO_NEEDS_TEST_SERVICES("an X display");
    }
    platform::QtExecutor executor;
    async::ExecutorScope scope(executor);
    async::NotificationCenter center(&executor);

    platform::QtScreens screens(center);
    const auto frames = screens.frames();
    ASSERT_FALSE(frames.empty());
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(frames.front(), (platform::Rect { 0, 0, double(primary.width()), double(primary.height()) }));

    ui::QtScreenPanels panels;
    const platform::Rect place { frames.front().maxX() - 480, frames.front().maxY() - 570, 480, 570 };
    auto panel
        = panels.show([] { return ui::Text("Pip"); }, {}, place, ui::ScreenPanels::Level::floating, true);
    ASSERT_TRUE(test::spinUntil([&] { return panel->isOpen(); }));
    EXPECT_EQ(panel->frame(), place);
    EXPECT_TRUE(panel->ignoresMouse());
    panel->setIgnoresMouse(false);
    EXPECT_FALSE(panel->ignoresMouse());

    platform::LinuxSystemState system;
    EXPECT_GE(system.secondsSinceInput(), 0);
    int global = 0;
    int local = 0;
    auto outside = system.monitorMouseDowns(true, [&] { ++global; });
    auto inside = system.monitorMouseDowns(false, [&] { ++local; });
    ASSERT_TRUE(outside) << "raw input events are available on this display";
    ASSERT_TRUE(inside);

    // Far from the panel: another application's click. On the panel, now taking clicks: this one's.
    test::xClick(5, 5, 1);
    EXPECT_TRUE(test::spinUntil([&] { return global == 1; }));
    EXPECT_EQ(local, 0);
    EXPECT_LT(system.secondsSinceInput(), 2);
    // A loaded window manager may still be placing the panel, the server applying its input shape, or Qt
    // not yet told where the panel went.
    const QPoint spot(int(place.x + 240), int(place.y + 300));
    ASSERT_TRUE(test::spinUntil(
        [&] { return takesClicksAt(spot.x(), spot.y()) && QGuiApplication::topLevelAt(spot); }));
    test::xClick(spot.x(), spot.y(), 3);
    EXPECT_TRUE(test::spinUntil([&] { return local == 1; }));
    EXPECT_EQ(system.pointer(), (platform::Point { std::round(place.x + 240), std::round(place.y + 300) }));
    EXPECT_EQ(global, 1);

    // Whoever waits for the pointer's next move hears of it once.
    int moves = 0;
    int later = 0;
    auto move = system.monitorPointerMotion([&] { ++moves; });
    ASSERT_TRUE(move) << "raw motion is available in an X11 session";
    movePointer(300, 200);
    EXPECT_TRUE(test::spinUntil([&] { return moves == 1; }));
    auto next = system.monitorPointerMotion([&] { ++later; });
    movePointer(320, 220);
    EXPECT_TRUE(test::spinUntil([&] { return later == 1; }));
    EXPECT_EQ(moves, 1);

    // Escape is heard wherever the keyboard is, another key is not; a dropped watcher hears nothing more.
    int escapes = 0;
    int after = 0;
    auto escape = system.monitorEscape([&] { ++escapes; });
    ASSERT_TRUE(escape) << "raw keys are available in an X11 session";
    pressReturn();
    test::xPressKey(9); // Escape in the server's default keymap
    EXPECT_TRUE(test::spinUntil([&] { return escapes == 1; }));
    escape.reset();
    auto another = system.monitorEscape([&] { ++after; });
    test::xPressKey(9);
    EXPECT_TRUE(test::spinUntil([&] { return after == 1; }));
    EXPECT_EQ(escapes, 1);

    // A dropped monitor hears nothing more; a fade closes the panel and then reports.
    outside.reset();
    test::xClick(5, 5, 1);
    // The next click on the panel is heard after it: by then the dropped monitor would have heard too.
    test::xClick(spot.x(), spot.y(), 3);
    EXPECT_TRUE(test::spinUntil([&] { return local == 2; }));
    EXPECT_EQ(global, 1);
    bool faded = false;
    panel->fadeOut(0.1, [&] { faded = true; });
    EXPECT_TRUE(test::spinUntil([&] { return faded; }));
    EXPECT_FALSE(panel->isOpen());
}

TEST(X11Desktop, ReduceMotionFollowsTheDesktopsAnimationsSwitch)
{
    // Settings held in this process only.
    qputenv("GSETTINGS_BACKEND", "memory");
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema
        = source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    if (!schema) {
        NOCTURO_NEEDS_TEST_SERVICES("the desktop's interface settings");
    }
    g_settings_schema_unref(schema);
    platform::LinuxSystemState system;
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_boolean(settings, "enable-animations", FALSE);
    EXPECT_TRUE(system.reduceMotion());
    g_settings_set_boolean(settings, "enable-animations", TRUE);
    EXPECT_FALSE(system.reduceMotion());
    g_object_unref(settings);
}

} // namespace
} // namespace nocturo
