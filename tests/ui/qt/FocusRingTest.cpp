#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "support/Poll.h"
#include "ui/MenuPill.h"
#include "ui/Palette.h"
#include "ui/SectionHeader.h"
#include "ui/qt/HostingView.h"
#include "ui/qt/QtStyle.h"

#include "RingPixels.h"

namespace nocturo::ui {
namespace {

// Pixels that differ between two pictures of the window inside `box`, and how many of those are the
// accent colour.
struct Change {
    int pixels = 0;
    int accent = 0;
};

Change compare(const QImage& a, const QImage& b, QRect box)
{
    Change c;
    const QRgb accent = toQColor(Palette::accent).rgb();
    box &= a.rect();
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                ++c.pixels;
                c.accent += b.pixel(x, y) == accent ? 1 : 0;
            }
        }
    }
    return c;
}

// Every kind of control the popover, the bubbles and the share window have: a pill (filled with the
// accent colour, and plain), a plain button, a section header, a switch; inside a scroll view too.
TEST(FocusRing, TabShowsARingInTheAccentColourAroundEachControlAndAClickShowsNone)
{
    bool open = false;
    bool on = true;
    HostingView view([&] {
        return ScrollView(
            VStack({ .alignment = HAlignment::leading, .spacing = 12 },
                {
                    MenuPill { "Sign in with nocturo.app", true, [] {} },
                    MenuPill { "Hide", false, [] {} },
                    Button("Sign out", [] {}),
                    SectionHeader { "person.crop.circle", "Account", "", Binding<bool>::to(open) },
                    Toggle("Screen effects", Binding<bool>::to(on)),
                })
                .padding(16))
            .background(Shape::rectangle(), Palette::paper);
    });
    view.renderNow();
    view.resize(320, 300);
    view.show();
    QApplication::setActiveWindow(&view);
    QApplication::processEvents();

    const auto controls = view.findChildren<QAbstractButton*>();
    ASSERT_EQ(controls.size(), 5);
    for (QAbstractButton* control : controls) {
        const QRect box = QRect(control->mapTo(&view, QPoint(0, 0)), control->size()).adjusted(-4, -4, 4, 4);
        view.setFocus();
        QApplication::processEvents();
        const QImage plain = view.grab().toImage();

        control->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        const Change tabbed = compare(plain, view.grab().toImage(), box);
        EXPECT_GT(tabbed.pixels, 2 * (box.width() + box.height())) << control->accessibleName().toStdString();
        EXPECT_GT(tabbed.accent, box.width()) << control->accessibleName().toStdString();

        view.setFocus();
        control->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        EXPECT_EQ(compare(plain, view.grab().toImage(), box).pixels, 0)
            << control->accessibleName().toStdString() << " shows a ring after a click";
    }
}

// What the window shows: its backing store as the repaints so far left it (grab() would paint it all
// afresh and hide a repaint that covered too little).
QImage onScreen(QWidget& window)
{
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels of the screen that differ from a whole repaint, where that is opaque (the screen's store has no
// alpha to compare the see-through corners by).
int stalePixels(QWidget& window, const QImage& shown)
{
    const QImage full = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < full.height(); ++y) {
        for (int x = 0; x < full.width(); ++x) {
            const QRgb p = full.pixel(x, y);
            n += qAlpha(p) == 255 && p != shown.pixel(x, y) ? 1 : 0;
        }
    }
    return n;
}

// A focus change repaints only what it marks: the ring that goes must be wiped and the one that comes
// drawn by that repaint alone, nothing else repainting the window meanwhile. In a see-through window
// with a scroll view, as the popover is.
TEST(FocusRing, AFocusChangeAloneWipesTheRingThatGoesAndDrawsTheOneThatComes)
{
    QWidget window;
    window.setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(10, 10, 10, 10);
    auto* view = new HostingView([] {
        return ScrollView(VStack({ .alignment = HAlignment::leading, .spacing = 12 },
                              {
                                  MenuPill { "Sign in with nocturo.app", true, [] {} },
                                  MenuPill { "Quit Nocturo", false, [] {} },
                              })
                              .padding(16))
            .background(Shape::roundedRectangle(12), Palette::paper);
    });
    layout->addWidget(view);
    view->renderNow();
    window.resize(320, 200);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, test::pollLimitMs));

    const auto controls = view->findChildren<QAbstractButton*>();
    ASSERT_EQ(controls.size(), 2);
    controls[0]->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    for (int step = 1; step <= 4; ++step) {
        QAbstractButton* from = controls[(step + 1) % 2];
        QAbstractButton* to = controls[step % 2];
        to->setFocus(Qt::TabFocusReason);
        QApplication::processEvents(); // the repaint the change asked for, and only that
        const QImage shown = onScreen(window);
        const std::string what
            = "step " + std::to_string(step) + ", to " + to->accessibleName().toStdString();
        EXPECT_EQ(ringPixels(shown, window, *from), 0) << what << ": the old ring stays";
        EXPECT_GT(ringPixels(shown, window, *to), 0) << what << ": no ring shows";
        EXPECT_EQ(stalePixels(window, shown), 0) << what << ": the screen is not what a whole repaint draws";
    }
}

} // namespace
} // namespace nocturo::ui
