#include <cmath>
#include <filesystem>
#include <fstream>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "ui/MenuPill.h"
#include "ui/Palette.h"
#include "ui/qt/HostingView.h"
#include "ui/qt/QtStyle.h"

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

TEST(HostingViewAnimation, AnAnimatedViewFadesToItsNewOpacity)
{
    Counter counter;
    HostingView view([&] {
        return Text("Pip").opacity(counter.value.get() == 0 ? 0 : 1).animation({ Curve::linear, 0.2 });
    });
    view.observe(counter);
    view.renderNow();
    counter.value = 1;
    QApplication::processEvents();
    const auto* fade = dynamic_cast<QGraphicsOpacityEffect*>(view.findChild<QLabel*>()->graphicsEffect());
    ASSERT_TRUE(fade);
    EXPECT_LT(fade->opacity(), 0.5);
    QTest::qWait(400);
    EXPECT_DOUBLE_EQ(fade->opacity(), 1);
}

TEST(HostingViewMenus, AContextMenuIsOfferedOnTheWidgetOfItsView)
{
    HostingView view([] {
        return Button(Text("Pip"), [] {}).contextMenu({ { "nap", "Nap for an hour", [] {} } });
    });
    view.renderNow();
    EXPECT_EQ(view.widgetFor(*view.root())->contextMenuPolicy(), Qt::CustomContextMenu);
}

} // namespace
} // namespace nocturo::ui
