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

// Draws a box's inner borders above its content.
class StrokeOverlay : public QWidget {
public:
    explicit StrokeOverlay(BoxWidget* box)
        : QWidget(box)
        , box_(box)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        for (const auto& d : box_->decorations_) {
            if (d.strokeWidth && d.color.alpha() > 0) {
                p.setPen(QPen(d.color, *d.strokeWidth));
                p.setBrush(Qt::NoBrush);
                p.drawPath(shapePath(d.shape, rect(), *d.strokeWidth / 2));
            }
        }
    }

private:
    BoxWidget* box_;
};

// Qt draws every widget inside its parent's rectangle; the views being drawn here are not clipped by the
// views around them. A box moved by an offset past its parents' edges, or whose shadow or scale reaches
// past them, has the part outside drawn by an overflow layer: a bottom-most, click-through child of the
// nearest ancestor with room for the whole box (or of an explicit clip, which clips it as it should),
// drawn over that ancestor's own fill and under its other children.
class OverflowLayer : public QWidget {
public:
    explicit OverflowLayer(QWidget* host)
        : QWidget(host)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(host->rect());
        host->installEventFilter(this);
        lower();
        show();
    }

    static OverflowLayer* of(QWidget* host)
    {
        for (QObject* child : host->children()) {
            if (auto* layer = dynamic_cast<OverflowLayer*>(child)) {
                return layer;
            }
        }
        return new OverflowLayer(host);
    }

    void add(BoxWidget* box)
    {
        std::erase_if(boxes_, [](const QPointer<BoxWidget>& b) { return b.isNull(); });
        if (std::find(boxes_.begin(), boxes_.end(), box) == boxes_.end()) {
            boxes_.emplace_back(box);
        }
        forgetGone();
    }
    void remove(BoxWidget* box)
    {
        std::erase_if(boxes_, [box](const QPointer<BoxWidget>& b) { return b.isNull() || b == box; });
        forgetGone();
    }

    // The part of `box` (in this layer's coordinates) that its parents up to this layer's host cut off.
    QRegion cutOff(const BoxWidget* box) const
    {
        const QWidget* host = parentWidget();
        QRegion shown(box->reach().translated(box->mapTo(host, QPoint())));
        QRegion whole = shown;
        for (const QWidget* w = box->parentWidget(); w && w != host; w = w->parentWidget()) {
            shown &= QRect(w->mapTo(host, QPoint()), w->size());
        }
        return whole - shown;
    }

    static bool drawing() { return drawing_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
        }
        return false;
    }

    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        drawing_ = true;
        for (const QPointer<BoxWidget>& box : boxes_) {
            if (!box || !box->isVisibleTo(parentWidget())) {
                continue;
            }
            const QRegion outside = cutOff(box) & event->region();
            if (outside.isEmpty()) {
                continue;
            }
            const QPoint at = box->mapTo(parentWidget(), QPoint());
            double opacity = 1;
            for (const QWidget* w = box->parentWidget(); w && w != parentWidget(); w = w->parentWidget()) {
                if (const auto* motion = dynamic_cast<const MotionEffect*>(w->graphicsEffect())) {
                    opacity *= motion->opacity();
                }
            }
            if (opacity <= 0) {
                continue; // faded out with a view around it
            }
            p.save();
            p.setClipRegion(outside);
            p.setOpacity(opacity);
            if (box->spills()) {
                drawWithEffect(p, box, at);
            } else {
                // Drawn through an image of its own: a widget rendered straight into another's paint
                // draws nothing.
                const QRect part = outside.boundingRect();
                const qreal ratio = devicePixelRatioF();
                QImage image(part.size() * ratio, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(ratio);
                image.fill(Qt::transparent);
                box->render(&image, QPoint(), QRegion(part.translated(-at)), QWidget::DrawChildren);
                p.drawImage(part.topLeft(), image);
            }
            p.restore();
        }
        drawing_ = false;
    }

private:
    struct ShadowLook {
        QColor color;
        qreal blur = 0;
        QPointF offset;
        friend bool operator==(const ShadowLook&, const ShadowLook&) = default;
    };
    // What is kept of a box that spills, while it draws the same.
    struct Drawn {
        QImage plain;
        qint64 source = 0; // the effect's drawing of the box when `plain` was drawn
        QImage shadowed; // `plain` over its shadow
        qint64 shadowedFrom = 0; // the `plain` it was cast from
        QRect area; // where `shadowed` lies around the box
        ShadowLook look;
    };
    // The box with its effect (its shadow, or its scale) over its whole reach. A widget renders its
    // effect only inside its own rectangle, so the box is drawn without it and the same effect is applied
    // again here. What the box draws is kept while its effect's own drawing of it is unchanged, so a
    // frame that only fades or scales it draws the kept picture again.
    void drawWithEffect(QPainter& p, BoxWidget* box, QPoint at)
    {
        Drawn& drawn = drawn_[box];
        const QImage& plain = plainOf(box, drawn);
        if (const auto* motion = dynamic_cast<const MotionEffect*>(box->graphicsEffect())) {
            const QPointF anchor(
                at.x() + motion->anchor().x() * box->width(), at.y() + motion->anchor().y() * box->height());
            p.save();
            p.translate(anchor);
            p.scale(motion->scale(), motion->scale());
            p.translate(-anchor);
            p.setOpacity(p.opacity() * motion->opacity());
            p.setRenderHint(QPainter::SmoothPixmapTransform, motion->scale() != 1);
            p.drawImage(at, plain);
            p.restore();
            return;
        }
        const auto* shadow = static_cast<const QGraphicsDropShadowEffect*>(box->graphicsEffect());
        const ShadowLook look { shadow->color(), shadow->blurRadius(), shadow->offset() };
        if (drawn.shadowed.isNull() || drawn.shadowedFrom != plain.cacheKey() || drawn.look != look) {
            drawn.shadowed = castShadow(QPixmap::fromImage(plain), *shadow, &drawn.area);
            drawn.shadowedFrom = plain.cacheKey();
            drawn.look = look;
        }
        p.drawImage(at + drawn.area.topLeft(), drawn.shadowed);
    }

    void forgetGone()
    {
        std::erase_if(drawn_, [this](const auto& d) {
            return std::find(boxes_.begin(), boxes_.end(), d.first) == boxes_.end();
        });
    }

    // The box's fills and children, without its effect.
    const QImage& plainOf(BoxWidget* box, Drawn& drawn) const
    {
        const qreal ratio = devicePixelRatioF();
        const EffectDrawing* source = nullptr;
        if (const auto* motion = dynamic_cast<const MotionEffect*>(box->graphicsEffect())) {
            source = &motion->drawing();
        } else if (const auto* shadow = dynamic_cast<const ShadowEffect*>(box->graphicsEffect())) {
            source = &shadow->drawing();
        }
        const bool kept = source && source->unchanged() && source->pixmap().cacheKey() == drawn.source
            && drawn.plain.size() == box->size() * ratio && drawn.plain.devicePixelRatio() == ratio;
        if (kept) {
            return drawn.plain;
        }
        drawn.source = source && source->unchanged() ? source->pixmap().cacheKey() : 0;
        QImage& plain = drawn.plain;
        if (plain.size() != box->size() * ratio) {
            plain = QImage(box->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        }
        plain.setDevicePixelRatio(ratio);
        plain.fill(Qt::transparent);
        QPainter p(&plain);
        if (!box->mask().isEmpty()) {
            p.setClipRegion(box->mask());
        }
        box->paintFills(p);
        for (QObject* object : box->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            if (child && !child->isHidden() && !dynamic_cast<OverflowLayer*>(child)) {
                child->render(&p, child->pos(), QRegion(), QWidget::DrawChildren);
            }
        }
        return plain;
    }

    std::unordered_map<const BoxWidget*, Drawn> drawn_;
    std::vector<QPointer<BoxWidget>> boxes_;
    static inline bool drawing_ = false;
};

BoxWidget::BoxWidget(QWidget* child, QWidget* parent)
    : QWidget(parent)
    , child_(child)
{
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    AlignedItem::add(layout, child);
    setSizePolicy(child->sizePolicy());
}

void BoxWidget::setChildAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    refreshAlignment();
}

void BoxWidget::refreshAlignment()
{
    // A child sized by its share of the width is placed, not stretched.
    const Qt::Alignment a = fraction_ ? alignment_ : placement(child_, alignment_);
    auto* grid = static_cast<QGridLayout*>(layout());
    if (grid->itemAt(0)->alignment() != a) {
        grid->setAlignment(child_, a);
    }
}

void BoxWidget::setDecorations(std::vector<Decoration> decorations)
{
    if (decorations == decorations_) {
        return; // the common case of a re-render: nothing to repaint
    }
    decorations_ = std::move(decorations);
    const bool strokes = std::any_of(decorations_.begin(), decorations_.end(),
        [](const Decoration& d) { return d.strokeWidth.has_value(); });
    if (strokes && !overlay_) {
        overlay_ = new StrokeOverlay(this);
        overlay_->setGeometry(rect());
        overlay_->show();
        overlay_->raise();
    }
    update();
    if (overlay_) {
        overlay_->update();
    }
}

void BoxWidget::setClip(std::optional<Shape> clip)
{
    if (clip == clip_ && !clip_) {
        return;
    }
    clip_ = clip;
    if (clip_) {
        setMask(QRegion(shapePath(*clip_, rect()).toFillPolygon().toPolygon()));
    } else {
        clearMask();
    }
}

void BoxWidget::setFraction(std::optional<double> fraction, double minimum)
{
    if (fraction == fraction_ && minimum == minimum_) {
        return;
    }
    fraction_ = fraction;
    minimum_ = minimum;
    setChildAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, child_->sizePolicy().verticalPolicy());
    applyFraction();
}

void BoxWidget::setOffset(double x, double y)
{
    offsetF_ = QPointF(x, y);
    const QPoint offset(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    if (offset == offset_) {
        return;
    }
    const QPoint base = pos() - offset_;
    offset_ = offset;
    shifting_ = true;
    move(base + offset_);
    shifting_ = false;
    refreshOverflow();
}

void BoxWidget::holdContent()
{
    const QMargins pad = layout()->contentsMargins();
    const QSize least(child_->minimumWidth() + pad.left() + pad.right(),
        child_->minimumHeight() + pad.top() + pad.bottom());
    if (minimumSize() != least) {
        setMinimumSize(least);
    }
}

void BoxWidget::refreshOverflow()
{
    if (OverflowLayer::drawing()) {
        return; // drawn by its overflow layer right now
    }
    // The nearest ancestor that holds the whole box, or the window, or an explicit clip.
    QWidget* host = nullptr;
    if ((!offset_.isNull() || spills()) && isVisible()) {
        const QRect box = reach();
        const auto clips = [](const QWidget* w) {
            const auto* box = dynamic_cast<const BoxWidget*>(w);
            return box && box->clip_;
        };
        QWidget* w = parentWidget();
        if (w && !clips(w) && !w->isWindow() && !w->rect().contains(box.translated(pos()))) {
            for (w = w->parentWidget(); w; w = w->parentWidget()) {
                if (w->isWindow() || clips(w) || w->rect().contains(box.translated(mapTo(w, QPoint())))) {
                    host = w;
                    break;
                }
            }
        }
    }
    if (overflowTo_ && overflowTo_ != host) {
        auto* old = OverflowLayer::of(overflowTo_);
        old->remove(this);
        old->update(overflowShown_);
        overflowShown_ = QRect();
    }
    overflowTo_ = host;
    if (host) {
        auto* layer = OverflowLayer::of(host);
        layer->add(this);
        const QRect now = layer->cutOff(this).boundingRect();
        layer->update(now.united(overflowShown_));
        overflowShown_ = now;
    }
}

void BoxWidget::effectChanged()
{
    if (spills() || overflowTo_) {
        refreshOverflow();
    }
}

bool BoxWidget::spills() const
{
    return reach() != rect();
}

QRect BoxWidget::reach() const
{
    // A shadow's blur and offset, and a scale above one, lie outside the box.
    const QGraphicsEffect* effect = graphicsEffect();
    return effect && effect->isEnabled()
        ? effect->boundingRectFor(QRectF(rect())).toAlignedRect().united(rect())
        : rect();
}

void BoxWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!offset_.isNull() || spills()) {
        refreshOverflow(); // the box may keep its place in its parent while the parent moves and shows
    }
}

void BoxWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    refreshOverflow();
}

void BoxWidget::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // The parent's layout placed the box: draw it shifted from there.
    if (!shifting_ && !offset_.isNull()) {
        shifting_ = true;
        move(pos() + offset_);
        shifting_ = false;
    }
    if (!shifting_ && (!offset_.isNull() || overflowTo_ || spills())) {
        refreshOverflow();
    }
}

void BoxWidget::applyFraction()
{
    if (!fraction_) {
        return;
    }
    const double f = std::isnan(*fraction_) ? 0 : std::clamp(*fraction_, 0.0, 1.0);
    const int w = static_cast<int>(std::lround(std::max(minimum_, f * width())));
    if (child_->minimumWidth() != w || child_->maximumWidth() != w) {
        child_->setFixedWidth(w);
    }
}

void BoxWidget::paintEvent(QPaintEvent* event)
{
    // What changed inside may reach past the parents. A box with an effect is also asked to paint where its
    // overflow layer redraws; that asks nothing new of the layer, and telling it again would never end.
    const bool forLayer = overflowTo_
        && event->region().translated(mapTo(overflowTo_, QPoint())).subtracted(overflowShown_).isEmpty();
    if ((!offset_.isNull() || overflowTo_ || spills()) && !forLayer) {
        refreshOverflow();
    }
    QPainter p(this);
    paintFills(p);
}

void BoxWidget::paintFills(QPainter& p) const
{
    p.setRenderHint(QPainter::Antialiasing);
    for (const auto& d : decorations_) {
        if (!d.strokeWidth) {
            p.fillPath(shapePath(d.shape, rect()), d.color);
        }
    }
}

void BoxWidget::resizeEvent(QResizeEvent*)
{
    applyFraction();
    if (overlay_) {
        overlay_->setGeometry(rect());
        overlay_->raise();
    }
    if (clip_) {
        setClip(clip_);
    }
    if (!offset_.isNull() || overflowTo_ || spills()) {
        refreshOverflow();
    }
}

} // namespace nocturo::ui
