#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include "ui/MenuPill.h"
#include "ui/Palette.h"
#include "ui/SectionHeader.h"
#include "ui/qt/HostingView.h"
#include "ui/qt/QtStyle.h"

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

} // namespace
} // namespace nocturo::ui
