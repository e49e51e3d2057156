/*
 * Tests for the inspection harness, the reconciler's child matching and view modifiers. `Form`
 * keeps its state outside the view, and each `Inspection` is given a closure that builds
 * `form.body()` afresh, so changes to the form's fields show in what the harness finds. The tests
 * press, toggle, type and choose through the harness, then check the form's fields and its `log`.
 * The rest match old children to new ones and check that modifier copies stay independent.
 */
#include <gtest/gtest.h>

#include "async/ManualExecutor.h"
#include "async/Sleep.h"
#include "ui/Inspection.h"

namespace nocturo::ui {
namespace {

// A small settings form whose state lives outside the view, as a model's would.
struct Form {
    bool open = false;
    bool busy = false;
    bool pip = true;
    std::string code;
    std::vector<std::string> log;

    // Each control's action writes to `log`, so a test can check both which actions ran and in
    // what order.
    View body()
    {
        return VStack({ .alignment = HAlignment::leading, .spacing = 10 },
            {
                Button(Text("Account").font(Font::system(13)), [this] { open = !open; })
                    .accessibilityLabel("Account, signed in as a@b.c")
                    .accessibilityHint(open ? "Collapse" : "Expand"),
                when(open, Text("Details").onAppear([this] { log.push_back("appear"); }).onDisappear([this] {
                    log.push_back("disappear");
                })),
                Button("Sign in", [this] { log.push_back("sign in"); }).disabled(busy),
                Toggle("Nocturo peeks", Binding<bool>::to(pip)),
                TextField("Invite code", Binding<std::string>::to(code)).onSubmit([this] {
                    log.push_back("submit " + code);
                }),
                Menu(Text("Preview"), { { "dusk", "Dusk (sleepy)", [this] { log.push_back("dusk"); } } }),
            })
            .font(Font::system(11.5, Weight::medium))
            .foreground(Color::white());
    }
};

TEST(Inspection, FindsTextsWithInheritedFontAndColour)
{
    Form form;
    Inspection view([&] { return form.body(); });
    // Only "Account", "Sign in" and "Preview" are listed: "Details" is left out while `open` is
    // false, and the toggle's and the field's titles are not among them.
    EXPECT_EQ(view.texts(), (std::vector<std::string> { "Account", "Sign in", "Preview" }));
    // The header's own font wins over the stack's, while "Sign in" takes the stack's font and
    // colour.
    EXPECT_EQ(view.get("Account").font, Font::system(13));
    EXPECT_EQ(view.get("Sign in").font, Font::system(11.5, Weight::medium));
    EXPECT_EQ(view.get("Sign in").foreground, Color::white());
    // The hint reads "Expand" because `open` starts false.
    EXPECT_EQ(view.getLabel("Account, signed in as a@b.c").accessibilityHint(), "Expand");
    EXPECT_FALSE(view.contains("Details"));
    EXPECT_THROW(view.get("Nope"), InspectionError);
}

TEST(Inspection, DrivesControlsAndRespectsDisabled)
{
    Form form;
    Inspection view([&] { return form.body(); });

    EXPECT_TRUE(view.press("Sign in"));
    // Setting `busy` without an update call is enough: the next `get` already sees the button
    // disabled.
    form.busy = true;
    EXPECT_FALSE(view.get("Sign in").enabled);
    EXPECT_FALSE(view.press("Sign in"));

    EXPECT_TRUE(view.toggle("Nocturo peeks"));
    EXPECT_FALSE(form.pip);
    // Passing true also submits, so the log gains "submit ABC123"; the toggle writes to `pip` and
    // logs nothing.
    EXPECT_TRUE(view.type("Invite code", "ABC123", true));
    EXPECT_TRUE(view.choose("Preview", "Dusk (sleepy)"));
    // An item that is not in the menu throws and logs nothing.
    EXPECT_THROW(view.choose("Preview", "Sunrise"), InspectionError);
    EXPECT_EQ(form.log, (std::vector<std::string> { "sign in", "submit ABC123", "dusk" }));

    // The header is found by its accessibility label as well as by its title.
    EXPECT_TRUE(view.press("Account, signed in as a@b.c"));
    EXPECT_TRUE(view.contains("Details"));
    EXPECT_EQ(view.getLabel("Account, signed in as a@b.c").accessibilityHint(), "Collapse");
}

TEST(Inspection, ConditionalRowAppearsAndDisappearsWithItsFlag)
{
    Form form;
    Inspection view([&] { return form.body(); });
    // Trace: nothing appears while closed; the press opens the row and it appears; the repeated
    // update adds nothing; closing logs "disappear"; reopening logs "appear"; the whole view's
    // disappear logs "disappear" once more.
    view.appear();
    EXPECT_TRUE(form.log.empty());
    view.press("Account");
    view.update();
    view.update(); // a redraw with no change does not appear again
    form.open = false;
    view.update();
    form.open = true;
    view.update();
    view.disappear();
    EXPECT_EQ(form.log, (std::vector<std::string> { "appear", "disappear", "appear", "disappear" }));
}

// Counts one tick per second of sleep and never ends, so only cancellation stops it.
async::Task<void> tick(int* ticks)
{
    for (;;) {
        co_await async::sleep(1);
        ++*ticks;
    }
}

TEST(Inspection, TaskRunsWhileItsViewIsShownAndIsCancelledWhenItLeaves)
{
    async::ManualExecutor executor;
    async::ExecutorScope scope(executor);
    bool shown = true;
    int ticks = 0;
    Inspection view([&] {
        return VStack({}, { when(shown, Text("Code").task([&] { return tick(&ticks); })), Text("Footer") });
    });
    view.appear();
    view.update(); // a redraw does not start it twice
    // Ticks land at 1, 2 and 3, so 3.5 seconds give 3.
    executor.advance(3.5);
    EXPECT_EQ(ticks, 3);
    shown = false;
    view.update();
    // Once hidden, the task is cancelled and 3 more seconds add nothing.
    executor.advance(3);
    EXPECT_EQ(ticks, 3);
    shown = true;
    view.update();
    // Showing the row again starts a fresh task: 1.5 seconds give one tick, so the count is 4.
    executor.advance(1.5);
    EXPECT_EQ(ticks, 4);
    view.disappear();
    executor.advance(3);
    EXPECT_EQ(ticks, 4);
}

TEST(Reconciler, MatchesByPositionKindAndKey)
{
    const std::vector<View> old = { Text("a"), Empty(), Toggle("t", Binding<bool>::constant(true)),
        Text("x").key("k1"), Text("y").key("k2") };
    const std::vector<View> fresh = { Text("a2"), Text("b"), Toggle("t", Binding<bool>::constant(false)),
        Text("y").key("k2"), Text("x").key("k1"), Text("z").key("k3") };
    // Trace: "a2" matches "a" by position and kind (0); "b" meets `Empty`, a different kind (-1);
    // the toggle matches in place (2); "y" and "x" match by key at old 4 and 3; "k3" has no old
    // match (-1).
    EXPECT_EQ(Reconciler::matchChildren(old, fresh), (std::vector<int> { 0, -1, 2, 4, 3, -1 }));
}

TEST(View, ModifiersKeepTheirOrderAndCopiesStayIndependent)
{
    View base = Text("x").padding(14);
    // The copy is framed, so `base` keeps only its padding, and the frame follows the padding in
    // order.
    View framed = View(base).frame({ .width = 320, .alignment = Alignment::leading() });
    ASSERT_EQ(base.node().modifiers.size(), 1u);
    ASSERT_EQ(framed.node().modifiers.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<mod::Padding>(framed.node().modifiers[0]));
    EXPECT_TRUE(std::holds_alternative<mod::Frame>(framed.node().modifiers[1]));
}

} // namespace
} // namespace nocturo::ui
