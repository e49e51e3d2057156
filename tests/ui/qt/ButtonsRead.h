#pragma once

#include <functional>

#include <QAccessible>
#include <QStringList>
#include <QWidget>

namespace nocturo::ui::test {

// The buttons a reader finds under `root`, in the order it reads them.
inline QStringList buttonsRead(QWidget& root)
{
    QStringList buttons;
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        if (node->role() == QAccessible::Button) {
            buttons << node->text(QAccessible::Name);
        }
        for (int i = 0; i < node->childCount(); ++i) {
            walk(node->child(i));
        }
    };
    walk(QAccessible::queryAccessibleInterface(&root));
    return buttons;
}

} // namespace nocturo::ui::test
