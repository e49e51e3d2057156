#pragma once

// A long list in a scroll view, between two buttons, for the tests of lists made as they are seen.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "ButtonsRead.h"
#include "support/Poll.h"
#include "ui/qt/HostingView.h"

namespace nocturo::ui::test {

inline constexpr int rows = 300;

// The first row is taller than the others: it carries a badge over its name.
inline View row(int i)
{
    const std::string n = std::to_string(i);
    return HStack({ .alignment = VAlignment::center, .spacing = 8 },
        {
            VStack({ .alignment = HAlignment::leading, .spacing = 2 },
                {
                    when(i == 0, Text("This computer").font(Font::system(9.5)).padding({ 1.5, 5, 1.5, 5 })),
                    Text("Row " + n),
                    Text("Seen " + n + " days ago").font(Font::system(11)),
                }),
            Spacer(6),
            Button("Remove", [] {}).accessibilityLabel("Remove " + n),
        })
        .accessibilityElement(AccessibilityChildren::combine)
        .key("row" + n);
}

inline View list()
{
    std::vector<View> items { Text("On this account") };
    for (int i = 0; i < rows; ++i) {
        items.push_back(row(i));
    }
    return VStack({},
        {
            Button("Before", [] {}),
            ScrollView(VStack({ .alignment = HAlignment::leading, .spacing = 10 }, std::move(items)))
                .frame({ .height = 240 }),
            Button("After", [] {}),
        });
}

inline int madeRows(const QWidget& root)
{
    int made = 0;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        made += label->text().startsWith(QStringLiteral("Row ")) ? 1 : 0;
    }
    return made;
}

inline QAbstractButton* buttonNamed(const QWidget& root, const QString& name)
{
    for (QAbstractButton* b : root.findChildren<QAbstractButton*>()) {
        if (b->accessibleName() == name) {
            return b;
        }
    }
    return nullptr;
}

// Whether `w` lies wholly in the visible part of its scroll view.
inline bool inView(const QScrollArea& area, const QWidget* w)
{
    const QWidget* port = area.viewport();
    return port->rect().contains(QRect(w->mapTo(port, QPoint(0, 0)), w->size()));
}

class LongList : public testing::Test {
protected:
    HostingView view { [] { return list(); } };
    QScrollArea* area = nullptr;
    bool wasActive = QAccessible::isActive();

    // Shows the list with no reader about: it is made as it is seen.
    void SetUp() override
    {
        QAccessible::setActive(false);
        view.renderNow();
        view.resize(320, 320);
        view.show();
        QApplication::setActiveWindow(&view);
        area = view.findChild<QScrollArea*>();
        ASSERT_NE(area, nullptr);
        ASSERT_TRUE(
            nocturo::test::spinUntil([&] { return buttonNamed(view, "Remove 0") && madeRows(view) > 3; }));
    }
    void TearDown() override { QAccessible::setActive(wasActive); }

    QScrollBar* bar() const { return area->verticalScrollBar(); }
};

} // namespace nocturo::ui::test
