#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "ButtonsRead.h"
#include "support/Poll.h"
#include "ui/Memo.h"
#include "ui/MenuPill.h"
#include "ui/Palette.h"
#include "ui/qt/Animator.h"
#include "ui/qt/HostingView.h"
#include "ui/qt/QtStyle.h"
#include "ui/qt/Widgets.h"

namespace nocturo::ui {
namespace {

struct Model {
    int counter = 0;
    bool showRow = false;
    bool busy = false;
    std::string code;
    int presses = 0;
    int lines = 40;
};

View body(Model& m)
{
    std::vector<View> lines;
    for (int i = 0; i < m.lines; ++i) {
        lines.push_back(Text("Line " + std::to_string(i)).key("line" + std::to_string(i)));
    }
    return VStack({ .alignment = HAlignment::leading, .spacing = 6 },
        {
            Text("Count " + std::to_string(m.counter)),
            when(m.showRow, Text("Only while set").accessibilityLabel("Flag row")),
            TextField("Invite code", Binding<std::string>::to(m.code)),
            MenuPill { "Join", true, [&m] { ++m.presses; } }.body().disabled(m.busy),
            ScrollView(VStack({}, std::move(lines))).frame({ .height = 120 }),
        });
}

QAbstractButton* buttonNamed(QWidget& root, const QString& name)
{
    for (auto* b : root.findChildren<QAbstractButton*>()) {
        if (b->accessibleName() == name) {
            return b;
        }
    }
    return nullptr;
}

QLabel* labelShowing(QWidget& root, const QString& text)
{
    for (auto* l : root.findChildren<QLabel*>()) {
        if (l->text() == text && l->isVisibleTo(&root)) {
            return l;
        }
    }
    return nullptr;
}

class HostingViewTest : public testing::Test {
protected:
    Model model;
    HostingView view { [this] { return body(model); } };

    void SetUp() override
    {
        view.renderNow();
        view.resize(300, 400);
        view.show();
        QApplication::setActiveWindow(&view);
        QApplication::processEvents();
    }
    // Lets the loop turn, so a pending re-render runs.
    static void turn() { QApplication::processEvents(); }
};

TEST_F(HostingViewTest, TypedTextFocusAndScrollSurviveAModelChange)
{
    auto* field = view.findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, "AB12");
    EXPECT_EQ(model.code, "AB12");
    auto* scroll = view.findChild<QScrollArea*>();
    scroll->verticalScrollBar()->setValue(50);

    model.counter = 1;
    view.invalidate();
    turn();

    EXPECT_NE(labelShowing(view, "Count 1"), nullptr);
    EXPECT_EQ(view.findChild<QLineEdit*>(), field);
    EXPECT_EQ(field->text(), "AB12");
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 50);
}

TEST_F(HostingViewTest, ModelWritesToTheFieldShowThere)
{
    model.code = "FROM-MODEL";
    view.renderNow();
    EXPECT_EQ(view.findChild<QLineEdit*>()->text(), "FROM-MODEL");
}

TEST_F(HostingViewTest, ButtonRunsItsActionOnceAndNotWhileDisabled)
{
    QAbstractButton* join = buttonNamed(view, "Join");
    ASSERT_NE(join, nullptr);
    QTest::mouseClick(join, Qt::LeftButton);
    EXPECT_EQ(model.presses, 1);

    model.busy = true;
    view.renderNow();
    EXPECT_EQ(buttonNamed(view, "Join"), join);
    EXPECT_FALSE(join->isEnabled());
    QTest::mouseClick(join, Qt::LeftButton);
    EXPECT_EQ(model.presses, 1);
}

TEST_F(HostingViewTest, RowComesAndGoesWithItsFlag)
{
    EXPECT_EQ(labelShowing(view, "Only while set"), nullptr);
    model.showRow = true;
    view.renderNow();
    QLabel* row = labelShowing(view, "Only while set");
    ASSERT_NE(row, nullptr);
    // Its accessibility label is what a screen reader hears.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(row)->text(QAccessible::Name), "Flag row");
    model.showRow = false;
    view.renderNow();
    turn();
    EXPECT_EQ(labelShowing(view, "Only while set"), nullptr);
}

TEST_F(HostingViewTest, ManyChangesInOneTurnRenderOnce)
{
    const int before = view.renderCount();
    for (int i = 0; i < 5; ++i) {
        ++model.counter;
        view.invalidate();
    }
    EXPECT_EQ(view.renderCount(), before); // never inline
    turn();
    EXPECT_EQ(view.renderCount(), before + 1);
    EXPECT_NE(labelShowing(view, "Count 5"), nullptr);
}

// An observed model: the view hears of every assignment and redraws once per turn, with the values
// stored by then (the announcement comes before the store).
struct Counter : async::Observable {
    async::Published<int> value { *this, 0 };
};

TEST(HostingViewObserving, RedrawsOnceAfterPublishedChangesWithTheStoredValue)
{
    Counter counter;
    HostingView view([&] { return Text("Value " + std::to_string(counter.value.get())); });
    view.observe(counter);
    view.renderNow();
    counter.value = 1;
    counter.value = 2;
    counter.value = 2; // equal values announce too
    QApplication::processEvents();
    EXPECT_EQ(view.renderCount(), 2);
    EXPECT_EQ(view.findChild<QLabel*>()->text(), "Value 2");
}

TEST(HostingViewObserving, AChangeMadeAsTheViewFirstAppearsIsDrawnOnTheNextTurn)
{
    Counter counter;
    HostingView view([&] {
        return Text("Value " + std::to_string(counter.value.get())).onAppear([&] { counter.value = 1; });
    });
    view.observe(counter);
    view.renderNow();
    QApplication::processEvents();
    EXPECT_EQ(view.findChild<QLabel*>()->text(), "Value 1");
}

TEST(HostingViewLayout, RelativeWidthTakesItsShareAndNeverLessThanItsMinimum)
{
    const std::pair<double, int> cases[]
        = { { 0.75, 150 }, { 1.0, 200 }, { 0.0, 6 }, { 0.01, 6 }, { NAN, 6 }, { 2.0, 200 } };
    for (const auto& [fraction, width] : cases) {
        HostingView view([fraction] {
            return ZStack(Alignment::leading(),
                { ShapeView(Shape::capsule()).fill(Color::white()).relativeWidth(fraction, 6) })
                .frame({ .width = 200, .height = 6 });
        });
        view.renderNow();
        view.resize(200, 6);
        view.show();
        QApplication::processEvents();
        const int shown = view.widgetFor(*view.root()->children.front())->width();
        EXPECT_EQ(shown, width) << fraction;
    }
}

// Counts the layout passes Qt is asked for and the widgets it paints, anywhere.
class LayoutRequests : public QObject {
public:
    LayoutRequests() { qApp->installEventFilter(this); }
    int count = 0;
    int paints = 0;

    // Lets every event posted so far arrive, repaints (posted at low priority) included: a marker posted
    // after them at the lowest priority comes after them.
    void settle()
    {
        arrived_ = false;
        QCoreApplication::postEvent(this, new QEvent(marker), std::numeric_limits<int>::min());
        while (!arrived_) {
            QApplication::processEvents();
        }
    }
    // Until a pass asks for no other layout (nor paint, unless something in view draws all the time).
    void quiet(bool paintsToo = true)
    {
        const auto asked = [this, paintsToo] { return count + (paintsToo ? paints : 0); };
        for (int before = -1; before != asked();) {
            before = asked();
            settle();
        }
    }

protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        count += event->type() == QEvent::LayoutRequest ? 1 : 0;
        paints += event->type() == QEvent::Paint && target->isWidgetType() ? 1 : 0;
        arrived_ = arrived_ || (target == this && event->type() == marker);
        return false;
    }

private:
    static constexpr QEvent::Type marker = static_cast<QEvent::Type>(QEvent::User + 29);
    bool arrived_ = false;
};

TEST(HostingViewLayout, ARenderThatChangesNothingLaysNothingOutOrPaintsAgain)
{
    std::string caption = "A caption long enough to wrap onto a second line in this narrow view";
    const auto picture = std::make_shared<const Bitmap>(Bitmap { 2, 1, { 0xFFFF0000, 0xFF0000FF } });
    HostingView view([&caption, &picture] {
        return VStack({ .alignment = HAlignment::leading },
            {
                // A fixed size over a stack's own flexibility, on the stack and on a box around it.
                HStack({}, { Text("Fixed"), Spacer() }).fixedSize(true, true),
                HStack({}, { Text("Padded"), Spacer() }).padding(4).fixedSize(true, false),
                ZStack(Alignment::topTrailing(),
                    { ShapeView(Shape::circle()).frame({ .width = 8 }), Text("Z") }),
                Text(caption).wrapping(),
                Text("12:34").font(Font::system(13).withMonospacedDigits()),
                ScrollView(VStack({}, { Text("Inside") })).frame({ .height = 40 }),
                ScrollView(VStack({}, { Text("No bar") }), false).frame({ .height = 20 }),
                Image(picture).resizable(ContentMode::fill).frame({ .width = 60, .height = 30 }),
            });
    });
    view.renderNow();
    view.resize(160, 300);
    view.show();
    LayoutRequests requests;
    requests.quiet();

    requests.count = 0;
    requests.paints = 0;
    view.renderNow();
    requests.settle();
    EXPECT_EQ(requests.count, 0);
    EXPECT_EQ(requests.paints, 0);

    caption = "Short";
    view.renderNow();
    requests.settle();
    EXPECT_GT(requests.count, 0); // a change is laid out
    EXPECT_GT(requests.paints, 0); // and drawn
}

// A spinner draws itself all the time; its size is asked for again only when it changes.
TEST(HostingViewLayout, ARenderThatChangesNothingLeavesASpinnersSizeAlone)
{
    ControlSize size = ControlSize::small;
    HostingView view([&size] { return VStack({}, { ProgressView().controlSize(size), Text("Loading") }); });
    view.renderNow();
    view.show();
    LayoutRequests requests;
    requests.quiet(false);

    requests.count = 0;
    view.renderNow();
    requests.settle();
    EXPECT_EQ(requests.count, 0);

    size = ControlSize::regular;
    view.renderNow();
    requests.settle();
    EXPECT_GT(requests.count, 0);
}

// Kept rows (ui::MemoRows): a redraw leaves a row whose inputs did not change alone, widgets and all, and
// updates a changed one on screen and for a reader.
TEST(HostingViewMemo, AnUnchangedKeptRowIsLeftAloneAndAChangedOneIsUpdatedOnScreenAndForReaders)
{
    struct Item {
        std::string id;
        std::string text;
    };
    std::vector<Item> items { { "a", "Alpha" }, { "b", "Beta" } };
    std::map<std::string, int> reads; // of each row's switch, which reads its state whenever it is updated
    MemoRows<std::string> rows;
    HostingView view([&] {
        return VStack({},
            rows(
                items, [](const Item& item) { return item.id; }, [](const Item& item) { return item.text; },
                [&reads](const Item& item, const std::string& text) {
                    const Binding<bool> off { [&reads, id = item.id] {
                                                 ++reads[id];
                                                 return false;
                                             },
                        [](bool) {} };
                    return HStack({}, { Text(text), Toggle(text, off) }).key(item.id);
                }));
    });
    view.renderNow();
    view.show();
    const auto label = [&view](std::size_t row) {
        return static_cast<QLabel*>(view.widgetFor(*view.root()->children.at(row)->children.at(0)));
    };
    QLabel* alpha = label(0);
    QLabel* beta = label(1);
    reads.clear();

    items[1].text = "Bravo";
    view.renderNow();
    EXPECT_EQ(reads["a"], 0); // not even compared
    EXPECT_EQ(label(0), alpha);
    EXPECT_EQ(alpha->text(), "Alpha");
    EXPECT_GT(reads["b"], 0);
    EXPECT_EQ(label(1), beta);
    EXPECT_EQ(beta->text(), "Bravo");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(beta)->text(QAccessible::Name), "Bravo");
}

// A kept view still takes the environment handed down to it when that changes above it.
TEST(HostingViewMemo, AKeptViewFollowsTheEnvironmentAboveIt)
{
    Color ink = Color::rgb(1, 0, 0);
    Memo<int> kept;
    HostingView view([&] { return VStack({}, { kept(0, [] { return Text("Kept"); }) }).foreground(ink); });
    view.renderNow();
    const auto* text = static_cast<QLabel*>(view.widgetFor(*view.root()->children.at(0)));
    EXPECT_EQ(text->palette().color(QPalette::WindowText), QColor(255, 0, 0));

    ink = Color::rgb(0, 0, 1);
    view.renderNow();
    EXPECT_EQ(text->palette().color(QPalette::WindowText), QColor(0, 0, 255));
}

TEST(HostingViewLayout, ATextsMeasureFollowsItsTextFontAndLook)
{
    // Measured again on a label that showed something else, a text measures as on a new label.
    const auto measure
        = [](TextLabel& label) { return std::pair(label.sizeHint(), label.heightForWidth(90)); };
    const auto fresh = [&measure](const QString& text, const QFont& font, bool wraps, TextLabel::Look look) {
        TextLabel label;
        label.setWordWrap(wraps);
        label.setLook(look);
        label.setFont(font);
        label.setText(text);
        return measure(label);
    };
    QFont big;
    big.setPixelSize(22);
    const TextLabel::Look digits { .monospacedDigits = true };
    for (const bool wraps : { true, false }) {
        for (const TextLabel::Look& look : { TextLabel::Look {}, digits }) {
            if (wraps && look.monospacedDigits) {
                continue; // hand-drawn lines do not wrap
            }
            TextLabel label;
            label.setWordWrap(wraps);
            label.setLook(look);
            const QString shortText = QStringLiteral("1 2");
            const QString longText = QStringLiteral("11 22 33 44 55 66 77 88 99 00 11 22");
            label.setText(shortText);
            measure(label);
            label.setText(longText);
            EXPECT_EQ(measure(label), fresh(longText, label.font(), wraps, look)) << wraps;
            label.setFont(big);
            EXPECT_EQ(measure(label), fresh(longText, big, wraps, look)) << wraps;
            const QString twoLines = longText + QStringLiteral("\n3");
            label.setText(twoLines);
            measure(label);
            const TextLabel::Look spaced { .lineSpacing = 4, .monospacedDigits = look.monospacedDigits };
            label.setLook(spaced);
            EXPECT_EQ(measure(label), fresh(twoLines, big, wraps, spaced)) << wraps;
        }
    }
}

TEST(Snapshot, AScrollViewShowsWhatLiesBehindIt)
{
    const QImage image = HostingView::snapshot(ScrollView(VStack({}, { Text("Top") }))
                                                   .frame({ .width = 100, .height = 60 })
                                                   .background(Shape::rectangle(), Color::rgb(1, 0, 0)),
        QSize(100, 60), 1);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixelColor(80, 50).rgb(), QColor(255, 0, 0).rgb());
}

TEST(Snapshot, AFilledPictureCoversItsWholeFrame)
{
    const std::string art = (std::filesystem::temp_directory_path() / "nocturo-filled-picture.svg").string();
    std::ofstream(art) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="30" height="10">)"
                       << R"(<rect width="30" height="10" fill="#ff0000"/></svg>)";
    const QImage image = HostingView::snapshot(
        ZStack(Alignment::bottomLeading(),
            { Image(art).resizable(ContentMode::fill).frame({ .width = 120, .height = 40 }), Text("Badge") })
            .frame({ .width = 120, .height = 40 }),
        0, 1);
    std::filesystem::remove(art);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixelColor(110, 5).rgb(), QColor(255, 0, 0).rgb());
}

TEST(Snapshot, DrawsAPillAtItsHeight)
{
    const QImage image = HostingView::snapshot(MenuPill { "OK", true, [] {} }, 0, 1);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.height(), 28);
    // The middle of the left cap is the accent fill.
    EXPECT_EQ(image.pixelColor(8, 14).rgb(), toQColor(Palette::accent).rgb());
}

// A disabled plain button is drawn dimmed: its title fades into the surface behind it.
TEST(Snapshot, ADisabledPlainButtonIsDimmed)
{
    const auto brightest = [](bool disabled) {
        const QImage image
            = HostingView::snapshot(ZStack(Alignment::center(),
                                        { ShapeView(Shape::rectangle()).fill(Color::black()),
                                            Button(Text("Check for updates")
                                                       .font(Font::system(11.5, Weight::semibold))
                                                       .foreground(Palette::accent),
                                                [] {})
                                                .disabled(disabled) })
                                        .frame({ .width = 160, .height = 30 }),
                0, 1);
        int most = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                most = std::max(most, qGray(image.pixel(x, y)));
            }
        }
        return most;
    };
    const int live = brightest(false);
    ASSERT_GT(live, 100);
    EXPECT_LT(brightest(true), live * 6 / 10);
}

TEST(Snapshot, AGradientFillsTheShapeFromStartToEndInsteadOfTheForeground)
{
    Gradient red { Gradient::Kind::linear, { Color::rgb(1, 0, 0), Color::rgb(0, 0, 1) }, 0.5, 0, 0.5, 1 };
    const QImage image = HostingView::snapshot(ShapeView(Shape::rectangle())
                                                   .fill(red)
                                                   .foreground(Color::rgb(0, 1, 0))
                                                   .frame({ .width = 20, .height = 100 }),
        0, 1);
    ASSERT_FALSE(image.isNull());
    const QColor top = image.pixelColor(10, 1);
    const QColor bottom = image.pixelColor(10, 98);
    EXPECT_GT(top.red(), 240);
    EXPECT_LT(top.blue(), 15);
    EXPECT_GT(bottom.blue(), 240);
    EXPECT_EQ(top.green(), 0);
}

TEST(Snapshot, AnOffsetMovesTheDrawingButNotTheLayout)
{
    const QImage image = HostingView::snapshot(
        ShapeView(Shape::rectangle())
            .fill(Color::rgb(1, 0, 0))
            .frame({ .width = 10, .height = 10 })
            .offset(20, 15)
            .frame({ .width = 40, .height = 40, .alignment = Alignment::topLeading() }),
        0, 1);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 40);
    EXPECT_EQ(image.pixelColor(25, 20).rgb(), QColor(255, 0, 0).rgb());
    EXPECT_NE(image.pixelColor(5, 5).rgb(), QColor(255, 0, 0).rgb());
}

TEST(Snapshot, AnOffsetDrawsPastTheEdgesOfTheViewsAroundItUpToAClip)
{
    // A square moved 15 points down inside a frame of its own size, with room below the frame.
    for (const bool clipped : { false, true }) {
        SCOPED_TRACE(clipped ? "clipped" : "not clipped");
        View square = ShapeView(Shape::rectangle())
                          .fill(Color::rgb(1, 0, 0))
                          .frame({ .width = 20, .height = 20 })
                          .offset(0, 15)
                          .frame({ .width = 20, .height = 20 });
        if (clipped) {
            square = std::move(square).clipShape(Shape::rectangle());
        }
        const QImage image = HostingView::snapshot(
            VStack({ .spacing = 0 }, { std::move(square).padding({ .bottom = 30 }), Text("Under") }), 0, 1);
        EXPECT_EQ(image.pixelColor(10, 17).rgb(), QColor(255, 0, 0).rgb()) << "inside the frame";
        EXPECT_EQ(image.pixelColor(10, 30).rgb() == QColor(255, 0, 0).rgb(), !clipped) << "below the frame";
        EXPECT_EQ(image.pixelColor(10, 30).alpha() == 0, clipped);
    }
}

TEST(Snapshot, AShadowOrAScaleAboveOneIsDrawnPastTheEdgesOfTheViewsAroundItUpToAClip)
{
    const auto square = [] {
        return ShapeView(Shape::rectangle()).fill(Color::rgb(1, 0, 0)).frame({ .width = 20, .height = 20 });
    };
    struct Row {
        const char* name;
        std::function<View()> view; // 20 by 20 points, drawing 5 points or more past each edge
    };
    const std::vector<Row> rows {
        { "a shadow",
            [&] { return square().shadow(Color::black(), 6).frame({ .width = 20, .height = 20 }); } },
        // Inside a stack of the square's own size.
        { "a scale above one", [&] { return ZStack(Alignment::center(), { square().scaleEffect(1.5) }); } },
    };
    for (const Row& row : rows) {
        for (const bool clipped : { false, true }) {
            SCOPED_TRACE(testing::Message() << row.name << (clipped ? ", clipped" : ""));
            View view = row.view();
            if (clipped) {
                view = std::move(view).clipShape(Shape::rectangle());
            }
            // With room around it.
            const QImage image = HostingView::snapshot(std::move(view).padding(EdgeInsets::all(20)), 0, 1);
            ASSERT_EQ(image.width(), 60);
            EXPECT_EQ(image.pixelColor(30, 30).rgb(), QColor(255, 0, 0).rgb()) << "the square";
            for (const QPoint outside : { QPoint(18, 30), QPoint(41, 30), QPoint(30, 18), QPoint(30, 41) }) {
                SCOPED_TRACE(testing::Message() << "at " << outside.x() << "," << outside.y());
                EXPECT_EQ(image.pixelColor(outside).alpha() > 0, !clipped);
            }
        }
    }
}

// A frame that only fades or scales a view (or moves what is around it) draws the kept picture of the
// view and of its shadow again; a change inside the view draws it anew.
TEST(Snapshot, AFadeOrAScaleDoesNotDrawTheViewOrCastItsShadowAgain)
{
    struct Row {
        const char* name;
        std::function<View(const std::string&, double)> view; // text, and the changing opacity or scale
    };
    const auto text = [](const std::string& t) {
        return Text(t).foreground(Color::rgb(1, 0, 0)).frame({ .width = 40, .height = 20 });
    };
    const std::vector<Row> rows {
        { "a shadow fading",
            [&](const std::string& t, double v) { return text(t).shadow(Color::black(), 6).opacity(v); } },
        // Past its edges: drawn in part by the view around it.
        { "a scale above one",
            [&](const std::string& t, double v) {
                return ZStack(Alignment::center(), { text(t).scaleEffect(1 + v) });
            } },
        { "a shadow scaled",
            [&](const std::string& t, double v) {
                return text(t).shadow(Color::black(), 6).scaleEffect(0.5 + v);
            } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string shown = "Pip";
        double value = 0.5;
        HostingView view([&] { return row.view(shown, value).padding(EdgeInsets::all(20)); });
        view.renderNow();
        // A view not on screen (a snapshot) keeps nothing: what changes in it is not marked.
        const QImage offscreen = view.grab().toImage();
        shown = "Cat";
        view.renderNow();
        EXPECT_NE(view.grab().toImage(), offscreen) << "a change in a view not on screen is shown";
        shown = "Pip";
        view.renderNow();
        view.show();
        struct Paints : QObject {
            int count = 0;
            bool eventFilter(QObject*, QEvent* e) override
            {
                count += e->type() == QEvent::Paint ? 1 : 0;
                return false;
            }
        } paints;
        auto* label = view.findChild<QLabel*>();
        ASSERT_TRUE(label);
        label->installEventFilter(&paints);
        // The first frames draw it (and the view around it keeps its own copy).
        view.grab();
        view.grab();
        const int drawn = paints.count;
        ASSERT_GT(drawn, 0);
        QImage last;
        for (const double v : { 0.6, 0.7, 0.8 }) {
            value = v;
            view.renderNow();
            const QImage image = view.grab().toImage();
            EXPECT_NE(image, last) << "the frame at " << v << " shows the change";
            last = image;
        }
        EXPECT_EQ(paints.count, drawn) << "the view itself did not change";
        shown = "Bat";
        view.renderNow();
        const QImage bat = view.grab().toImage();
        EXPECT_NE(bat, last) << "the new text is shown";
        EXPECT_GT(paints.count, drawn);
        // Nothing is marked in a hidden window: what changed while it was hidden is drawn anew.
        view.hide();
        shown = "Owl";
        view.renderNow();
        view.show();
        EXPECT_NE(view.grab().toImage(), bat) << "the text changed while hidden is shown";
    }
}

// Runs the animator on a clock the test moves.
class HostingViewAnimation : public testing::Test {
protected:
    HostingViewAnimation()
    {
        Animator::shared().useClock([this] { return now; });
    }
    ~HostingViewAnimation() override { Animator::shared().useClock(nullptr); }

    void at(double t)
    {
        now = t;
        Animator::shared().tick();
    }
    // Where the red square of `square()` is drawn, along x.
    static int redLeft(HostingView& view)
    {
        const QImage image = view.grab().toImage();
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, 5) == QColor(255, 0, 0)) {
                return x;
            }
        }
        return -1;
    }
    static View square(double x, std::optional<Animation> animation, std::string value = {})
    {
        View red = ShapeView(Shape::rectangle())
                       .fill(Color::rgb(1, 0, 0))
                       .frame({ .width = 10, .height = 10 })
                       .offset(x, 0);
        if (animation) {
            red = value.empty() ? std::move(red).animation(*animation)
                                : std::move(red).animation(*animation, value);
        }
        return std::move(red).frame({ .width = 300, .height = 10, .alignment = Alignment::topLeading() });
    }

    double now = 100;
};

TEST_F(HostingViewAnimation, AnAnimatedViewFadesToItsNewOpacityAndTheFramesStopWhenItArrives)
{
    Counter counter;
    HostingView view([&] {
        return Text("Pip").opacity(counter.value.get() == 0 ? 0 : 1).animation(Animation::linear(0.2));
    });
    view.observe(counter);
    view.renderNow();
    const auto opacity = [&] {
        const auto* effect = dynamic_cast<MotionEffect*>(view.findChild<QLabel*>()->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    };
    EXPECT_EQ(opacity(), 0);
    counter.value = 1;
    view.renderNow();
    EXPECT_TRUE(Animator::shared().running());
    at(100.05);
    EXPECT_NEAR(opacity(), 0.25, 1e-9);
    at(100.2);
    EXPECT_EQ(opacity(), 1);
    EXPECT_FALSE(Animator::shared().running()) << "no frames once everything has settled";
    EXPECT_FALSE(view.findChild<QLabel*>()->graphicsEffect()) << "an opaque view draws without an effect";
}

TEST_F(HostingViewAnimation, FramesComeOnlyWhenWhatIsDrawnChanges)
{
    // A slow drift of a few points, like a breath: frames only when the square moves a whole point.
    double x = 0;
    auto owned = std::make_unique<HostingView>(
        [&] { return square(x, Animation::easeInOut(2.6).repeatingForever(true)); });
    HostingView& view = *owned;
    view.renderNow();
    view.show();
    x = 6;
    view.renderNow();
    auto& animator = Animator::shared();
    const double frame = Animator::frameMilliseconds() / 1000.0;
    int frames = 0;
    int left = redLeft(view);
    for (int wakes = 0; wakes < 40; ++wakes) {
        const auto next = animator.nextFrame();
        ASSERT_TRUE(next);
        // Nothing would be drawn differently before the frame the animator wakes for.
        for (double t = now + frame; t < *next - frame / 2; t += frame) {
            EXPECT_EQ(
                std::lround(6 * Animation::easeInOut(2.6).repeatingForever(true).progress(t - 100)), left)
                << "a change at " << t << " was slept through";
        }
        frames += static_cast<int>(std::lround((*next - now) / frame));
        at(*next);
        left = redLeft(view);
    }
    EXPECT_GT(frames, 40 * 8) << "about one wake in ten frames, not every frame";

    // A change of target wakes it at the next frame.
    x = 0;
    view.renderNow();
    EXPECT_LE(*animator.nextFrame(), now + frame + 1e-9);
    // Its widgets go at the next turn: the breath must not go on into the next test.
    owned.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(animator.running());
}

TEST_F(HostingViewAnimation, AnInterruptedMoveGoesOnFromWhereItIs)
{
    double x = 0;
    HostingView view([&] { return square(x, Animation::linear(1)); });
    view.renderNow();
    view.show();
    x = 200;
    view.renderNow();
    at(100.5);
    EXPECT_EQ(redLeft(view), 100);
    x = 0; // back: the first move goes on under the second, so the square keeps its speed at first
    view.renderNow();
    EXPECT_EQ(redLeft(view), 100) << "no jump";
    at(100.75);
    EXPECT_EQ(redLeft(view), 100);
    at(101.25);
    EXPECT_EQ(redLeft(view), 50);
    at(101.5);
    EXPECT_EQ(redLeft(view), 0);
    EXPECT_FALSE(Animator::shared().running());
}

TEST_F(HostingViewAnimation, AnimationWithAValueMovesOnlyWhenThatValueChanged)
{
    double x = 0;
    bool lifted = false;
    HostingView view([&] { return square(x, Animation::linear(1), lifted ? "up" : "down"); });
    view.renderNow();
    view.show();
    x = 100; // the value stays: at once
    view.renderNow();
    EXPECT_EQ(redLeft(view), 100);
    x = 200;
    lifted = true;
    view.renderNow();
    at(100.5);
    EXPECT_EQ(redLeft(view), 150);
}

TEST_F(HostingViewAnimation, AViewWithATransitionFadesInAndOutWithTheChangeAroundIt)
{
    bool shown = false;
    HostingView view([&] {
        return VStack({}, { when(shown, Text("Hello").transition(Transition::opacity)), Text("Stays") })
            .animation(Animation::linear(1), shown ? "shown" : "hidden");
    });
    view.renderNow();
    view.show();
    shown = true;
    view.renderNow();
    auto* hello = labelShowing(view, "Hello");
    ASSERT_TRUE(hello);
    const auto opacity = [](QWidget* w) {
        const auto* effect = dynamic_cast<MotionEffect*>(w->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    };
    EXPECT_EQ(opacity(hello), 0);
    at(100.5);
    EXPECT_NEAR(opacity(hello), 0.5, 1e-9);
    at(101);
    shown = false;
    view.renderNow();
    const QPointer<QLabel> leaving = hello;
    at(101.5);
    ASSERT_TRUE(leaving) << "still there while it fades out";
    EXPECT_TRUE(leaving->isVisible());
    EXPECT_NEAR(opacity(leaving), 0.5, 1e-9);
    at(102);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(leaving);
}

// The leftmost column with ink in rows [top, bottom).
int inkLeft(const QImage& image, int top, int bottom)
{
    for (int x = 0; x < image.width(); ++x) {
        for (int y = top; y < std::min(bottom, image.height()); ++y) {
            if (image.pixelColor(x, y).alpha() > 128) {
                return x;
            }
        }
    }
    return -1;
}

TEST(Snapshot, LinesOfOneTextStandWhereTheyAreToldAndAsCloseAsTheirSpacing)
{
    const auto text = [](HAlignment lines, double spacing) {
        return Text("MMMMMMMMMM\nI")
            .font(Font::system(20, Weight::bold))
            .foreground(Color::rgb(1, 0, 0))
            .multilineTextAlignment(lines)
            .lineSpacing(spacing);
    };
    const QImage leading = HostingView::snapshot(text(HAlignment::leading, 0), 0, 1);
    const QImage centred = HostingView::snapshot(text(HAlignment::center, 0), 0, 1);
    const int half = leading.height() / 2;
    EXPECT_LT(inkLeft(leading, half, leading.height()), 5);
    EXPECT_NEAR(inkLeft(centred, half, centred.height()), centred.width() / 2, 6) << "the short line centred";
    EXPECT_EQ(inkLeft(centred, 0, half), inkLeft(leading, 0, half)) << "the longest line fills the width";

    const QImage closer = HostingView::snapshot(text(HAlignment::leading, -6), 0, 1);
    EXPECT_NEAR(closer.height(), leading.height() - 6, 1);
}

// The lowest row where the colour (one of pure red, green or blue) is drawn, half covered or more.
int lowestRow(const QImage& image, QRgb colour)
{
    const QColor want(colour);
    for (int y = image.height() - 1; y >= 0; --y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 128 && std::abs(c.red() - want.red()) < 100
                && std::abs(c.green() - want.green()) < 100 && std::abs(c.blue() - want.blue()) < 100) {
                return y;
            }
        }
    }
    return -1;
}

TEST(Snapshot, ARowAlignedOnBaselinesStandsItsTextsOnOneLineAndOtherViewsOnTheirBottoms)
{
    // Capitals without descenders: the lowest ink is the baseline. The small text sits inside padding
    // and the column's line is its first text's; the square has no text and stands on its bottom.
    const auto text = [](const char* s, double size, Color c) {
        return Text(s).font(Font::system(size, Weight::bold)).foreground(c);
    };
    const QImage image = HostingView::snapshot(
        HStack({ .alignment = VAlignment::firstTextBaseline, .spacing = 6 },
            {
                text("HH", 40, Color::rgb(1, 0, 0)),
                text("H", 12, Color::rgb(0, 0, 1)).padding({ .top = 9, .bottom = 20 }),
                VStack({}, { text("H", 16, Color::rgb(0, 1, 0)), Text("low").font(Font::system(16)) }),
                ShapeView(Shape::rectangle()).fill(Color::rgb(1, 0, 1)).frame({ .width = 10, .height = 10 }),
            }),
        0, 1);
    const int line = lowestRow(image, qRgb(255, 0, 0));
    ASSERT_GT(line, 20);
    EXPECT_NEAR(lowestRow(image, qRgb(0, 0, 255)), line, 1) << "the padded small text";
    EXPECT_NEAR(lowestRow(image, qRgb(0, 255, 0)), line, 1) << "the column's first text";
    EXPECT_NEAR(lowestRow(image, qRgb(255, 0, 255)), line, 1) << "the square's bottom edge";
    EXPECT_GT(image.height(), line + 20) << "the row holds what hangs below the line";
}

// The ink of the image: its height, its rightmost column, and the number of stems (runs of ink) along
// the row `share` of the way down the ink.
struct Ink {
    int height = 0;
    int right = -1;
    int stems = 0;
};
Ink ink(const QImage& image, double share = 0.75)
{
    int top = -1;
    int bottom = -1;
    Ink found;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).alpha() > 128) {
                top = top < 0 ? y : top;
                bottom = y;
                found.right = std::max(found.right, x);
            }
        }
    }
    if (top < 0) {
        return found;
    }
    found.height = bottom - top + 1;
    const int row = top + static_cast<int>(share * found.height);
    bool inside = false;
    for (int x = 0; x < image.width(); ++x) {
        const bool on = image.pixelColor(x, row).alpha() > 128;
        found.stems += on && !inside ? 1 : 0;
        inside = on;
    }
    return found;
}

TEST(Snapshot, OneLineShrinksDownToItsMinimumScaleBeforeItIsShortened)
{
    // Eight capitals H: two stems each; an ellipsis adds three dots on the baseline and nothing above.
    for (const bool digits : { false, true }) {
        SCOPED_TRACE(digits ? "digits of one width" : "plain");
        const auto text = [digits] {
            Font font = Font::system(20, Weight::bold);
            return Text("HHHHHHHH")
                .font(digits ? font.withMonospacedDigits() : font)
                .foreground(Color::rgb(1, 0, 0))
                .lineLimit(1)
                .minimumScaleFactor(0.7);
        };
        const QImage natural = HostingView::snapshot(text(), 0, 1);
        const Ink full = ink(natural);
        ASSERT_EQ(full.stems, 16);
        struct Row {
            double room; // share of the natural width
            double scale;
            bool whole;
        };
        for (const Row& row : { Row { 0.85, 0.85, true }, Row { 0.5, 0.7, false } }) {
            SCOPED_TRACE(row.room);
            const int width = static_cast<int>(natural.width() * row.room);
            const QImage image = HostingView::snapshot(
                text().frame({ .width = double(width), .alignment = Alignment::leading() }), 0, 1);
            const Ink drawn = ink(image);
            EXPECT_NEAR(double(drawn.height) / full.height, row.scale, 0.08);
            EXPECT_LT(drawn.right, width);
            if (row.whole) {
                EXPECT_EQ(drawn.stems, 16) << "shrunk, not shortened";
            } else {
                EXPECT_LT(drawn.stems, 16) << "shortened once at its smallest";
                EXPECT_GT(drawn.stems, 4);
                EXPECT_EQ(ink(image, 0.95).stems, drawn.stems + 3) << "an ellipsis on the baseline";
            }
        }
    }
}

TEST(Snapshot, MonospacedDigitsTakeOneWidthEachWhereTheFaceDrawsThemNarrowerOrWider)
{
    const auto draw = [](const char* digits, bool monospaced) {
        Font font = Font::system(24, Weight::bold, Design::rounded);
        return HostingView::snapshot(Text(digits)
                                         .font(monospaced ? font.withMonospacedDigits() : font)
                                         .foreground(Color::rgb(1, 0, 0)),
            0, 1);
    };
    ASSERT_NE(draw("1111", false).width(), draw("0000", false).width()) << "the face's own digits differ";
    EXPECT_EQ(draw("1111", true).width(), draw("0000", true).width());
    EXPECT_EQ(draw("1181", true).width(), draw("0000", true).width());
    // Each digit is drawn in its own cell: a last 0 ends where it ends after three 0s.
    EXPECT_NEAR(ink(draw("1110", true)).right, ink(draw("0000", true)).right, 1);
}

TEST(Snapshot, EachCornerOfAnUnevenRoundedRectangleHasItsOwnRadius)
{
    // Round at the top left, top right and bottom left; sharp at the bottom right.
    const QImage image = HostingView::snapshot(ShapeView(Shape::unevenRoundedRectangle(18, 18, 0, 18))
                                                   .fill(Color::rgb(1, 0, 0))
                                                   .frame({ .width = 40, .height = 40 }),
        0, 1);
    ASSERT_EQ(image.width(), 40);
    EXPECT_EQ(image.pixelColor(39, 39).rgb(), QColor(255, 0, 0).rgb());
    for (const QPoint corner : { QPoint(0, 0), QPoint(39, 0), QPoint(0, 39) }) {
        EXPECT_EQ(image.pixelColor(corner).alpha(), 0) << corner.x() << "," << corner.y();
    }
}

TEST(Snapshot, AScaledViewIsDrawnSmallerAroundItsAnchor)
{
    const QImage image = HostingView::snapshot(ShapeView(Shape::rectangle())
                                                   .fill(Color::rgb(1, 0, 0))
                                                   .frame({ .width = 40, .height = 40 })
                                                   .scaleEffect(0.5, Alignment::bottom()),
        0, 1);
    ASSERT_EQ(image.width(), 40);
    EXPECT_EQ(image.pixelColor(20, 30).rgb(), QColor(255, 0, 0).rgb());
    EXPECT_EQ(image.pixelColor(20, 10).alpha(), 0) << "the top half is left empty";
    EXPECT_EQ(image.pixelColor(5, 30).alpha(), 0);
}

TEST(HostingViewMenus, AContextMenuIsOfferedOnTheWidgetOfItsView)
{
    HostingView view([] {
        return Button(Text("Pip"), [] {}).contextMenu({ { "nap", "Nap for an hour", [] {} } });
    });
    view.renderNow();
    EXPECT_EQ(view.widgetFor(*view.root())->contextMenuPolicy(), Qt::CustomContextMenu);
}

// A keyboard user reaches the menu a mouse user opens with a right click: a reader's focus command
// puts the focus on the view, and the Menu key or Shift+F10 opens its menu.
// A context menu takes the application's look: its dark surface, its ink and its font.
TEST(HostingViewMenus, AContextMenuHasTheApplicationsLook)
{
    HostingView view([] {
        return Button(Text("Pip"), [] {}).contextMenu({ { "nap", "Nap for an hour", [] {} } });
    });
    view.renderNow();
    view.show();
    QWidget* pip = view.widgetFor(*view.root());
    QColor surface;
    QColor ink;
    QFont font;
    QTimer::singleShot(0, [&] {
        if (QWidget* menu = QApplication::activePopupWidget()) {
            surface = menu->palette().color(QPalette::Window);
            ink = menu->palette().color(QPalette::WindowText);
            font = menu->font();
            menu->close();
        }
    });
    Q_EMIT pip->customContextMenuRequested(QPoint(4, 4));
    EXPECT_EQ(surface, toQColor(Palette::surface));
    EXPECT_EQ(ink, toQColor(Palette::ink));
    EXPECT_EQ(font, toQFont(Font::system(13)));
}

TEST(HostingViewMenus, TheMenuKeyOrShiftF10OpensTheMenuOfTheFocusedView)
{
    HostingView view([] {
        return Button(Text("Pip"), [] {}).contextMenu({ { "nap", "Nap for an hour", [] {} } });
    });
    view.renderNow();
    view.show();
    QWidget* pip = view.widgetFor(*view.root());
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(pip);
    ASSERT_NE(a11y, nullptr);
    ASSERT_TRUE(
        a11y->actionInterface()->actionNames().contains(QAccessibleActionInterface::setFocusAction()));
    a11y->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    EXPECT_TRUE(nocturo::test::spinUntil([a11y] { return a11y->state().focused; }));

    int opened = 0;
    QObject::connect(pip, &QWidget::customContextMenuRequested, pip, [&opened] { ++opened; });
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int opens;
    } cases[] = {
        { Qt::Key_Menu, Qt::NoModifier, 1 },
        { Qt::Key_F10, Qt::ShiftModifier, 1 },
        { Qt::Key_F10, Qt::NoModifier, 0 },
        { Qt::Key_F10, Qt::ControlModifier | Qt::ShiftModifier, 0 },
    };
    for (const auto& c : cases) {
        opened = 0;
        // The menu runs its own loop; close it as soon as it is up.
        QTimer::singleShot(0, [] {
            if (QWidget* menu = QApplication::activePopupWidget()) {
                menu->close();
            }
        });
        QTest::keyClick(pip, c.key, c.modifiers);
        EXPECT_EQ(opened, c.opens) << c.key << " " << c.modifiers;
    }
}

// A reader hears a field's name once: the description is the view's hint, never the placeholder again.
// What it types through the text interface reaches the bound value as typing does.
TEST(HostingViewAccessibility, AFieldIsDescribedByItsHintAloneAndEditedThroughItsTextInterface)
{
    std::string code, label, secret;
    HostingView view([&] {
        return VStack({},
            {
                TextField("Invite code or link", Binding<std::string>::to(code)),
                TextField("Who's it for? (optional)", Binding<std::string>::to(label))
                    .accessibilityLabel("Who's it for? Optional, only you see it"),
                TextField("Pairing code", Binding<std::string>::to(secret))
                    .accessibilityHint("From your phone"),
            });
    });
    view.renderNow();
    view.show();
    const auto fields = view.findChildren<QLineEdit*>();
    ASSERT_EQ(fields.size(), 3);
    const struct {
        const char* name;
        const char* description;
    } reads[] = {
        { "Invite code or link", "" },
        { "Who's it for? Optional, only you see it", "" },
        { "Pairing code", "From your phone" },
    };
    for (qsizetype i = 0; i < fields.size(); ++i) {
        QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(fields.at(i));
        ASSERT_NE(a11y, nullptr);
        EXPECT_EQ(a11y->role(), QAccessible::EditableText);
        EXPECT_EQ(a11y->text(QAccessible::Name).toStdString(), reads[i].name);
        EXPECT_EQ(a11y->text(QAccessible::Description).toStdString(), reads[i].description);
        EXPECT_TRUE(a11y->state().editable);
    }

    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(fields.at(0));
    QAccessibleEditableTextInterface* editing = field->editableTextInterface();
    QAccessibleTextInterface* text = field->textInterface();
    ASSERT_NE(editing, nullptr);
    ASSERT_NE(text, nullptr);
    editing->insertText(0, "AB-12");
    EXPECT_EQ(code, "AB-12");
    editing->replaceText(2, 3, "");
    EXPECT_EQ(code, "AB12");
    editing->deleteText(0, 2);
    EXPECT_EQ(code, "12");
    editing->deleteText(1, 9); // past the end: nothing
    EXPECT_EQ(code, "12");
    EXPECT_EQ(text->characterCount(), 2);
    EXPECT_EQ(text->text(0, 2).toStdString(), "12");
    EXPECT_EQ(field->text(QAccessible::Value).toStdString(), "12");

    // The model's own change to the field reads there too.
    code = "XY";
    view.renderNow();
    EXPECT_EQ(text->text(0, text->characterCount()).toStdString(), "XY");
}

} // namespace
} // namespace nocturo::ui

namespace nocturo::ui {
namespace {

// A control that comes into a stack later is read and reached with Tab where it stands, not last.
TEST(HostingViewOrder, AViewThatAppearsLaterIsReadAndTabbedToWhereItStands)
{
    bool middle = false;
    HostingView view([&] {
        return VStack(
            {}, { Button("First", [] {}), when(middle, Button("Middle", [] {})), Button("Last", [] {}) });
    });
    view.renderNow();
    view.show();
    QApplication::setActiveWindow(&view);
    middle = true;
    view.renderNow();

    EXPECT_EQ(test::buttonsRead(view), (QStringList { "First", "Middle", "Last" }));

    QStringList tabbed;
    QWidget* at = buttonNamed(view, "First");
    for (int i = 0; i < 2; ++i) {
        at = at->nextInFocusChain();
        while (at->focusPolicy() == Qt::NoFocus) {
            at = at->nextInFocusChain();
        }
        tabbed << at->accessibleName();
    }
    EXPECT_EQ(tabbed, (QStringList { "Middle", "Last" }));
}

} // namespace
} // namespace nocturo::ui

namespace nocturo::ui {
namespace {

// Every node as "role name" with its children, checking on the way that each child names its parent
// and stands at the index its parent gives.
QString readTree(QAccessibleInterface* node, QStringList& wrong)
{
    QString out = QString::number(node->role(), 16) + " " + node->text(QAccessible::Name);
    QStringList kids;
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        if (!child->parent() || child->parent()->object() != node->object()
            || node->indexOfChild(child) != i) {
            wrong << child->text(QAccessible::Name);
        }
        kids << readTree(child, wrong);
    }
    return kids.isEmpty() ? out : out + " (" + kids.join(", ") + ")";
}

// Boxes that only lay views out are left out of the tree (their views read in their place); a combined
// element reads its texts as one and keeps its buttons as buttons of its own; a drawing marked as a
// picture reads as one image, texts and all.
TEST(HostingViewTree, LayoutBoxesAreLeftOutCombinedButtonsStayAndDrawingsReadAsPictures)
{
    std::string typed;
    HostingView view([&] {
        return ScrollView(VStack({},
            {
                HStack({}, { VStack({}, { Text("Deep") }).padding(4).frame({ .width = 80 }) }),
                HStack({}, { Text("Note"), Spacer(), Button("OK", [] {}) })
                    .accessibilityElement(AccessibilityChildren::combine),
                ZStack(Alignment::center(), { ShapeView(Shape::circle()).fill(Color::black()), Text("42") })
                    .accessibilityElement(AccessibilityChildren::ignore)
                    .accessibilityImage()
                    .accessibilityLabel("A card"),
                VStack({}, { TextField("Code", Binding<std::string>::to(typed)) }).padding(2),
            }));
    });
    view.setAccessibleName("Root");
    view.resize(300, 300);
    view.renderNow();
    view.show();
    QStringList wrong;
    const QString tree = readTree(QAccessible::queryAccessibleInterface(&view), wrong);
    EXPECT_EQ(tree.toStdString(),
        QString("%1 Root (%2 Deep, %3 Note (%4 OK), %5 A card, %6 Code)")
            .arg(QAccessible::Grouping, 0, 16)
            .arg(QAccessible::StaticText, 0, 16)
            .arg(QAccessible::Grouping, 0, 16)
            .arg(QAccessible::Button, 0, 16)
            .arg(QAccessible::Graphic, 0, 16)
            .arg(QAccessible::EditableText, 0, 16)
            .toStdString());
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(", ").toStdString();
}

} // namespace
} // namespace nocturo::ui

namespace nocturo::ui {
namespace {

// Escape pressed on a control runs the exit command of the nearest view around it that has one; an
// empty command lets it go on outwards, and another key runs none.
TEST(HostingViewKeys, EscapeRunsTheExitCommandOfTheViewAroundTheFocus)
{
    int outer = 0;
    int inner = 0;
    bool innerActive = true;
    HostingView view([&] {
        return VStack({},
            {
                VStack({}, { Button("Reply", [] {}) })
                    .onExitCommand(innerActive ? Action([&inner] { ++inner; }) : Action {}),
            })
            .onExitCommand([&outer] { ++outer; });
    });
    view.renderNow();
    view.show();
    QApplication::setActiveWindow(&view);
    QAbstractButton* reply = buttonNamed(view, "Reply");
    ASSERT_NE(reply, nullptr);
    reply->setFocus();
    ASSERT_TRUE(nocturo::test::spinUntil([reply] { return reply->hasFocus(); }));

    QTest::keyClick(reply, Qt::Key_Escape);
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(outer, 0);
    QTest::keyClick(reply, Qt::Key_A);
    EXPECT_EQ(inner + outer, 1);

    innerActive = false;
    view.renderNow();
    QTest::keyClick(reply, Qt::Key_Escape);
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(outer, 1);
}

} // namespace
} // namespace nocturo::ui
