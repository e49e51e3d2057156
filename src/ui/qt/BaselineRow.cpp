#include "ui/qt/Widgets.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <utility>

#include <QEvent>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include "ui/qt/BitmapImage.h"
#include "ui/qt/QtStyle.h"
#include "ui/qt/SymbolPainter.h"

namespace nocturo::ui {

Qt::Alignment placement(const QWidget* child, Qt::Alignment alignment)
{
    const Qt::Orientations grows = child->sizePolicy().expandingDirections();
    if (grows & Qt::Horizontal) {
        alignment &= ~Qt::AlignHorizontal_Mask;
    }
    if (grows & Qt::Vertical) {
        alignment &= ~Qt::AlignVertical_Mask;
    }
    return alignment;
}

// ---- Placed items

int AlignedItem::heightForWidth(int width) const
{
    // Placed across by an alignment, the view is given no more than its preferred width: its height
    // is measured at the width it gets, so a wrapping text that prefers fewer words a line is not
    // measured for one line and given two.
    if ((alignment() & Qt::AlignHorizontal_Mask)
        && widget()->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored) {
        width = std::min(width, sizeHint().width());
    }
    return QWidgetItem::heightForWidth(width);
}

void AlignedItem::add(QBoxLayout* layout, QWidget* widget)
{
    layout->addWidget(widget); // takes the widget in as its child
    delete layout->takeAt(layout->count() - 1);
    layout->addItem(new AlignedItem(widget));
}

void AlignedItem::add(QGridLayout* layout, QWidget* widget)
{
    layout->addWidget(widget, 0, 0);
    delete layout->takeAt(layout->indexOf(widget));
    layout->addItem(new AlignedItem(widget), 0, 0);
}

// ---- Baselines

namespace {

// A view of a baseline row, placed `shift` below the row's top.
class BaselineItem : public QWidgetItem {
public:
    using QWidgetItem::QWidgetItem;
    int shift = 0;

    QSize sizeHint() const override { return grown(QWidgetItem::sizeHint()); }
    QSize minimumSize() const override { return grown(QWidgetItem::minimumSize()); }
    QSize maximumSize() const override { return grown(QWidgetItem::maximumSize()); }
    int heightForWidth(int width) const override { return QWidgetItem::heightForWidth(width) + shift; }
    void setGeometry(const QRect& rect) override
    {
        QRect placed = rect.adjusted(0, shift, 0, 0);
        if (alignment() & Qt::AlignVertical_Mask) {
            // The base would size the view by the hints above, which count the shift in.
            const int own
                = hasHeightForWidth() ? QWidgetItem::heightForWidth(placed.width()) : naturalHeight();
            placed.setHeight(std::min(placed.height(), own));
        }
        QWidgetItem::setGeometry(placed);
    }
    // The view's own height, without the shift.
    int naturalHeight() const { return QWidgetItem::sizeHint().height(); }

private:
    QSize grown(QSize size) const
    {
        return { size.width(), std::min(size.height() + shift, QLAYOUTSIZE_MAX) };
    }
};

// The height an item takes in its layout when nothing stretches it.
double naturalHeight(QLayoutItem* item, const QWidget* widget)
{
    if (item->hasHeightForWidth() && widget->width() > 0) {
        return item->heightForWidth(widget->width());
    }
    return item->sizeHint().height();
}

} // namespace

std::optional<double> firstBaseline(const QWidget* widget, double height)
{
    if (widget->isHidden()) {
        return std::nullopt;
    }
    if (const auto* text = dynamic_cast<const TextLabel*>(widget)) {
        return text->firstBaseline(height);
    }
    if (const auto* symbol = dynamic_cast<const SymbolWidget*>(widget)) {
        return symbol->firstBaseline(height);
    }
    const QLayout* layout = widget->layout();
    if (!layout) {
        return std::nullopt;
    }
    if (const auto* row = dynamic_cast<const BaselineRow*>(layout)) {
        const auto line = row->baseline();
        return line ? std::optional(*line + row->contentsMargins().top()) : std::nullopt;
    }
    const QMargins margins = layout->contentsMargins();
    const double inner = height - margins.top() - margins.bottom();
    const auto* box = qobject_cast<const QBoxLayout*>(layout);
    if (box && box->direction() == QBoxLayout::TopToBottom) {
        // A column's line is that of its first view with text.
        double y = margins.top();
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            const QWidget* child = item->widget();
            if (!child || item->isEmpty()) {
                continue;
            }
            const double h = naturalHeight(item, child);
            if (const auto line = firstBaseline(child, h)) {
                return y + *line;
            }
            y += h + box->spacing();
        }
        return std::nullopt;
    }
    // Side by side or one over the other: the highest line among the views, each placed by its alignment.
    std::optional<double> best;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        const QWidget* child = item->widget();
        if (!child || item->isEmpty()) {
            continue;
        }
        const Qt::Alignment align = item->alignment() & Qt::AlignVertical_Mask;
        double h
            = std::clamp(inner, double(item->minimumSize().height()), double(item->maximumSize().height()));
        double top = margins.top();
        if (align) {
            h = std::min(naturalHeight(item, child), inner);
            if (align & Qt::AlignBottom) {
                top += inner - h;
            } else if (align & Qt::AlignVCenter) {
                top += (inner - h) / 2;
            }
        }
        if (const auto line = firstBaseline(child, h)) {
            best = std::min(best.value_or(top + *line), top + *line);
        }
    }
    return best;
}

BaselineRow::BaselineRow(QWidget* parent)
    : QHBoxLayout(parent)
{
}

void BaselineRow::add(QWidget* widget)
{
    addChildWidget(widget);
    addItem(new BaselineItem(widget));
}

void BaselineRow::place() const
{
    if (placed_) {
        return;
    }
    placed_ = true;
    std::vector<std::pair<BaselineItem*, double>> lines;
    std::optional<double> lowest;
    for (int i = 0; i < count(); ++i) {
        auto* item = dynamic_cast<BaselineItem*>(itemAt(i));
        if (!item) {
            continue;
        }
        item->shift = 0;
        const int h = item->naturalHeight();
        // Spacers have no height of their own and stand on no line.
        if (item->isEmpty() || h <= 0) {
            continue;
        }
        const double line = firstBaseline(item->widget(), h).value_or(h);
        lines.emplace_back(item, line);
        lowest = std::max(lowest.value_or(line), line);
    }
    for (auto& [item, line] : lines) {
        item->shift = static_cast<int>(std::lround(*lowest - line));
    }
    baseline_ = lowest;
}

std::optional<double> BaselineRow::baseline() const
{
    place();
    return baseline_;
}

QSize BaselineRow::sizeHint() const
{
    place();
    return QHBoxLayout::sizeHint();
}

QSize BaselineRow::minimumSize() const
{
    place();
    return QHBoxLayout::minimumSize();
}

QSize BaselineRow::maximumSize() const
{
    place();
    return QHBoxLayout::maximumSize();
}

bool BaselineRow::hasHeightForWidth() const
{
    place();
    return QHBoxLayout::hasHeightForWidth();
}

int BaselineRow::heightForWidth(int width) const
{
    place();
    return QHBoxLayout::heightForWidth(width);
}

int BaselineRow::minimumHeightForWidth(int width) const
{
    place();
    return QHBoxLayout::minimumHeightForWidth(width);
}

Qt::Orientations BaselineRow::expandingDirections() const
{
    place();
    return QHBoxLayout::expandingDirections();
}

void BaselineRow::setGeometry(const QRect& rect)
{
    place();
    QHBoxLayout::setGeometry(rect);
}

void BaselineRow::invalidate()
{
    placed_ = false;
    QHBoxLayout::invalidate();
}

} // namespace nocturo::ui
