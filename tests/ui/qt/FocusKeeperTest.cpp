/*
 * Checks where the keyboard focus lands when a hosted face is rebuilt. Each `Walk` gives a body
 * built from a step number, the control to focus first and the name expected after each later
 * step. The test renders, focuses the start control, then raises `step` and renders again, reading
 * the focused name with `focusName`. A second test checks that a busy button holding the focus
 * ignores presses and reads as disabled until the focus leaves it.
 */
#include <functional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "ui/MenuPill.h"
#include "ui/qt/HostingView.h"

namespace nocturo::ui {
namespace {

// With no `presses` pointer the action does nothing; with one, it counts each run.
View button(const std::string& name, int* presses = nullptr)
{
    return Button(name, [presses] {
        if (presses) {
            ++*presses;
        }
    });
}

// Returns the first child with this accessible name that is visible within `root` and takes focus,
// so texts are skipped; null if none matches.
QWidget* named(QWidget& root, const QString& name)
{
    for (auto* w : root.findChildren<QWidget*>()) {
        if (w->accessibleName() == name && w->isVisibleTo(&root) && w->focusPolicy() != Qt::NoFocus) {
            return w;
        }
    }
    return nullptr;
}

// Tells apart no focus at all, "(nowhere)", from focus in another part of the window, "(outside)".
QString focusName(QWidget& root)
{
    QWidget* f = root.window()->focusWidget();
    if (!f) {
        return QStringLiteral("(nowhere)");
    }
    return root.isAncestorOf(f) ? f->accessibleName() : QStringLiteral("(outside)");
}

// A face that changes in steps, as a press changes the models: the focus starts on `start`; after each
// step it must be on the control named there.
struct Walk {
    const char* what;
    std::function<View(int step)> body;
    const char* start;
    // Expected names after steps 1, 2 and so on, in order.
    std::vector<const char*> then;
};

// File-wide so the captureless bodies in `walks` can bind the waitlist field to it.
std::string code;

// When busy, the pill gets a new title and is disabled, and "Cancel" appears right after it.
View signIn(bool busy)
{
    return VStack({},
        { button("Header"),
            MenuPill { busy ? "Waiting for browser…" : "Sign in", true, [] {} }.body().disabled(busy),
            when(busy, button("Cancel")), button("Quit") });
}

// Trace of the first walk: at step 1 the disabled pill, now "Waiting for browser…", keeps the
// focus; at step 2 it is enabled again as "Sign in".
const Walk walks[] = {
    { "a busy button keeps the focus, disabled but readable", [](int step) { return signIn(step == 1); },
        "Sign in", { "Waiting for browser…", "Sign in" } },
    { "a control that goes gives the focus back to the nearest one before it",
        [](int step) { return signIn(step == 0); }, "Cancel", { "Sign in" } },
    { "controls that take a control's place take its focus",
        [](int step) {
            if (step == 0) {
                return VStack({},
                    { button("iPhone"), button("Start pairing"), button("Open dashboard"), button("Quit") });
            }
            // "Start pairing" stood second; the code text at that place takes no focus, so "Copy
            // code" does.
            return VStack({},
                { button("iPhone"), Text("K7Q-2MX"), button("Copy code"), button("Hide"),
                    button("Stop sharing"), button("Open dashboard"), button("Quit") });
        },
        "Start pairing", { "Copy code" } },
    { "a new face gives the focus to the control at the place of the one that went",
        [](int step) {
            // Each face is its own (a key), or its controls would live on in the new face's at their places.
            if (step == 0) {
                return VStack(
                    {}, { button("Share"), button("Account"), button("Sign out"), button("Invites") })
                    .key("dashboard");
            }
            // "Sign out" stood third; the new face's third control is disabled, and the focus goes
            // back to "Sign in with nocturo.app", not down to "Quit".
            return VStack({},
                { Text("Nocturo"), button("Sign in with nocturo.app"), button("Check for updates").disabled(),
                    HStack({}, { button("Quit") }) })
                .key("sign in");
        },
        "Sign out", { "Sign in with nocturo.app" } },
    { "a busy button keeps it until its face goes, then the new face's first control takes it",
        [](int step) {
            // At step 1 the field and "Join" are disabled but "Join" keeps the focus; at step 2
            // the dashboard's first control, "Share" inside the `ZStack`, takes it.
            if (step < 2) {
                return VStack({},
                    { TextField("Invite code or link", Binding<std::string>::to(code)).disabled(step == 1),
                        button("Join").disabled(step == 1), button("Sign out"), button("Quit") })
                    .key("waitlist");
            }
            return VStack(
                {}, { ZStack({}, { Text("Scene"), button("Share") }), button("Account"), button("Quit") })
                .key("dashboard");
        },
        "Join", { "Join", "Share" } },
    { "a control that comes a step later takes the place the focus was given back from",
        [](int step) {
            // At step 1 the code button becomes a text and the focus goes back to "iPhone"; at
            // step 2 "Hide" comes at that place and takes the focus from "iPhone".
            return VStack({},
                { button("iPhone"),
                    step == 0       ? button("Show sign-in code")
                        : step == 1 ? Text("Making a code…")
                                    : VStack({}, { Text("QR"), button("Hide") }),
                    button("Pair without the internet"), button("Quit") });
        },
        "Show sign-in code", { "iPhone", "Hide" } },
    { "with nothing before it and nothing in its place, the first control there is",
        [](int step) {
            return VStack({}, { when(step == 0, button("Only")), button("Quit") });
        },
        "Only", { "Quit" } },
};

TEST(FocusKeeper, TheFocusStaysOrGoesToTheControlInThePlaceOfTheOneThatWentNeverFurtherDown)
{
    for (const Walk& walk : walks) {
        int step = 0;
        // `step` is captured by reference, so each `renderNow` builds the face for the current
        // step.
        HostingView view([&] { return walk.body(step); });
        view.renderNow();
        view.resize(300, 400);
        view.show();
        // `hasFocus` is true only in the active window, so the window is made active before the
        // focus is set.
        QApplication::setActiveWindow(&view);
        QWidget* start = named(view, QString::fromUtf8(walk.start));
        ASSERT_NE(start, nullptr) << walk.what;
        start->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(start->hasFocus()) << walk.what;
        for (const char* expected : walk.then) {
            ++step;
            view.renderNow();
            EXPECT_EQ(focusName(view).toStdString(), expected) << walk.what << ", step " << step;
        }
    }
}

// The busy button that kept the focus does nothing and says so; once the focus moves on it is disabled
// as the view says.
TEST(FocusKeeper, ABusyButtonWithTheFocusDoesNothingReadsDisabledAndIsDisabledOnceLeft)
{
    bool busy = false;
    int presses = 0;
    HostingView view([&] {
        return VStack({}, { button("Sign in", &presses).disabled(busy), when(busy, button("Cancel")) });
    });
    view.renderNow();
    view.show();
    QApplication::setActiveWindow(&view);
    auto* signIn = static_cast<QAbstractButton*>(named(view, "Sign in"));
    signIn->setFocus(Qt::TabFocusReason);
    // One press while enabled, to compare the later presses against.
    QTest::keyClick(signIn, Qt::Key_Space);
    ASSERT_EQ(presses, 1);

    busy = true;
    view.renderNow();
    ASSERT_TRUE(signIn->hasFocus());
    // Space, Return and a click all go to the busy button that holds the focus; none of them may
    // count.
    QTest::keyClick(signIn, Qt::Key_Space);
    QTest::keyClick(signIn, Qt::Key_Return);
    QTest::mouseClick(signIn, Qt::LeftButton);
    EXPECT_EQ(presses, 1) << "a busy button does nothing";
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(signIn);
    EXPECT_TRUE(a11y->state().disabled);
    EXPECT_TRUE(a11y->state().focused);
    // While busy and focused it offers a reader no press action.
    EXPECT_FALSE(a11y->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

    // Tab moves the focus away, and only then is the button really disabled.
    QTest::keyClick(signIn, Qt::Key_Tab);
    EXPECT_EQ(focusName(view).toStdString(), "Cancel");
    EXPECT_FALSE(signIn->isEnabled());

    // Enabled again while it still holds the focus: it works at once.
    busy = false;
    view.renderNow();
    signIn->setFocus(Qt::TabFocusReason);
    busy = true;
    view.renderNow();
    busy = false;
    view.renderNow();
    QTest::keyClick(signIn, Qt::Key_Space);
    EXPECT_EQ(presses, 2);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(signIn)->state().disabled);
}

} // namespace
} // namespace nocturo::ui
