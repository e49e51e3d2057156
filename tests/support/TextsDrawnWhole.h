#pragma once

// Measures every text a rendered view draws: each label must be as large as its whole text needs and lie
// inside every widget around it (a bubble, a button, the window), which would otherwise cut it.

#include <cmath>
#include <string>
#include <vector>

#include <QLabel>
#include <QWidget>

#include "ui/qt/Widgets.h"

namespace nocturo::test {

struct DrawnTexts {
    std::vector<std::string> shown; // every visible text
    std::vector<std::string> cut; // each text drawn short, squeezed or cut, with what cuts it
};

inline DrawnTexts measureTexts(const QWidget& root)
{
    DrawnTexts out;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&root) || label->text().isEmpty()) {
            continue;
        }
        const std::string text = label->text().toStdString();
        out.shown.push_back(text);
        QSize whole = label->wordWrap() ? QSize(label->width(), label->heightForWidth(label->width()))
                                        : label->sizeHint();
        // One line may shrink down to its minimum scale: still whole.
        if (const auto* text = dynamic_cast<const ui::TextLabel*>(label); text && !label->wordWrap()) {
            whole.setWidth(static_cast<int>(std::ceil(whole.width() * text->look().minimumScale)));
        }
        if (label->width() < whole.width() || label->height() < whole.height()) {
            out.cut.push_back(text + ": drawn " + std::to_string(label->width()) + "x"
                + std::to_string(label->height()) + ", needs " + std::to_string(whole.width()) + "x"
                + std::to_string(whole.height()));
        }
        // Each widget around the label clips it to its own rectangle.
        for (const QWidget* around = label->parentWidget(); around; around = around->parentWidget()) {
            const QRect at(label->mapTo(around, QPoint(0, 0)), label->size());
            if (!around->rect().contains(at)) {
                out.cut.push_back(text + ": cut by a " + around->metaObject()->className() + " of "
                    + std::to_string(around->width()) + "x" + std::to_string(around->height()));
                break;
            }
            if (around == &root) {
                break;
            }
        }
    }
    return out;
}

} // namespace nocturo::test
