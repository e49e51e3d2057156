/*
 * Builds the Qt views of the UI, such as labels, symbols, images, switches, spinners, shapes,
 * buttons and boxes, along with the layout and effect support behind them. AlignedItem and
 * BaselineRow change how layouts measure and place views; the row shifts its items so the first
 * baselines found by firstBaseline() line up. A BoxWidget whose offset or effect reaches past its
 * parents registers through refreshOverflow() with an OverflowLayer under a roomier ancestor,
 * which draws the cut-off part again. ShadowEffect and MotionEffect keep their source drawing in
 * an EffectDrawing, which the overflow layer checks before reusing its copies.
 */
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

// Drops the horizontal or vertical part of the alignment in each direction the child's size policy
// expands, so the layout stretches it there instead of placing it at its hint: a child that grows
// across with AlignLeft | AlignVCenter keeps only AlignVCenter.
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
        // An aligned view is given no more than its hint's width, so its height is measured there
        // rather than at the full offered width. With an ignored horizontal policy the hint does
        // not bound the width, so the offered width is used.
        width = std::min(width, sizeHint().width());
    }
    return QWidgetItem::heightForWidth(width);
}

void AlignedItem::add(QBoxLayout* layout, QWidget* widget)
{
    // addWidget() makes the widget a child and appends a plain item; that item is taken off the
    // end, deleted and replaced by an AlignedItem for the same widget.
    layout->addWidget(widget); // takes the widget in as its child
    delete layout->takeAt(layout->count() - 1);
    layout->addItem(new AlignedItem(widget));
}

void AlignedItem::add(QGridLayout* layout, QWidget* widget)
{
    // The same swap in cell (0, 0) of a grid; the plain item is found through indexOf().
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
    // Pixels placed above the view by BaselineRow::place(), which resets it to 0 and sets it again
    // on every placement.
    int shift = 0;

    // The hints grow taller by the shift, so the row reserves room for it.
    QSize sizeHint() const override { return grown(QWidgetItem::sizeHint()); }
    QSize minimumSize() const override { return grown(QWidgetItem::minimumSize()); }
    QSize maximumSize() const override { return grown(QWidgetItem::maximumSize()); }
    // A width-dependent height includes the shift as the hints do.
    int heightForWidth(int width) const override { return QWidgetItem::heightForWidth(width) + shift; }
    void setGeometry(const QRect& rect) override
    {
        // The view begins shift pixels below the top of its cell.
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
        // Capped at QLAYOUTSIZE_MAX, so adding the shift to an unbounded maximum does not
        // overflow.
        return { size.width(), std::min(size.height() + shift, QLAYOUTSIZE_MAX) };
    }
};

// The height an item takes in its layout when nothing stretches it.
double naturalHeight(QLayoutItem* item, const QWidget* widget)
{
    // A width-dependent height is measured at the widget's current width; before it has one, the
    // size hint's height is used.
    if (item->hasHeightForWidth() && widget->width() > 0) {
        return item->heightForWidth(widget->width());
    }
    return item->sizeHint().height();
}

} // namespace

// Gives the distance from a widget's top to its first text baseline when it is height tall, or
// nothing when it is hidden or nothing in it has a line. Labels and symbols answer for themselves,
// a BaselineRow gives its own row line, and other layouts are searched child by child.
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
        // The row's line is measured inside its margins, so the top margin is added.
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
            // Spacers, nested layouts and empty items are skipped without taking room.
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
        // Without an alignment, a child fills the inner height within its own minimum and maximum.
        double h
            = std::clamp(inner, double(item->minimumSize().height()), double(item->maximumSize().height()));
        double top = margins.top();
        if (align) {
            // An aligned child keeps its natural height, no taller than the space, and moves to
            // the bottom or the centre: inner 40, height 20 and AlignVCenter put its top 10 below
            // the margin.
            h = std::min(naturalHeight(item, child), inner);
            if (align & Qt::AlignBottom) {
                top += inner - h;
            } else if (align & Qt::AlignVCenter) {
                top += (inner - h) / 2;
            }
        }
        if (const auto line = firstBaseline(child, h)) {
            // The smallest y is the highest line on screen.
            best = std::min(best.value_or(top + *line), top + *line);
        }
    }
    return best;
}

BaselineRow::BaselineRow(QWidget* parent)
    : QHBoxLayout(parent)
{
}

// addChildWidget() adopts the widget without creating an item, so only the BaselineItem stands for
// it in the row.
void BaselineRow::add(QWidget* widget)
{
    addChildWidget(widget);
    addItem(new BaselineItem(widget));
}

// Computes the shifts once per invalidation: each item's baseline at its natural height, then each
// item moved down by its gap to the lowest one. Baselines 12 and 18 give shifts of 6 and 0 and a
// row baseline of 18; a view with no line counts its bottom as one.
void BaselineRow::place() const
{
    // placed_ is set back to false only by invalidate().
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
        // Cleared first, so an item that is skipped now keeps no shift from an earlier placement.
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
        // lowest is set whenever lines has an entry, so it has a value whenever this loop runs.
        item->shift = static_cast<int>(std::lround(*lowest - line));
    }
    // Empty when no item has height, and baseline() then reports none.
    baseline_ = lowest;
}

std::optional<double> BaselineRow::baseline() const
{
    place();
    return baseline_;
}

// Every layout query below runs place() first, since the BaselineItems' hints depend on their
// shifts.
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
    // Any change in the row's content or sizes makes the next query compute the shifts again.
    placed_ = false;
    QHBoxLayout::invalidate();
}

// ---- TextLabel

TextLabel::TextLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // Inside a button a label would take the button-text role; the view's colour is the window text.
    setForegroundRole(QPalette::WindowText);
}

void TextLabel::setTruncation(Truncation t)
{
    if (truncation_ != t) {
        truncation_ = t;
        update();
    }
}

void TextLabel::setLook(const Look& look)
{
    if (look == look_) {
        return;
    }
    look_ = look;
    // Horizontal placement comes from the look, and lines are always centred vertically.
    setAlignment(look.lines | Qt::AlignVCenter);
    updateGeometry();
    update();
}

namespace {

// The widest digit advance, used as one cell width for all digits.
double digitWidth(const QFontMetricsF& metrics)
{
    double digit = 0;
    for (char c = '0'; c <= '9'; ++c) {
        digit = std::max(digit, metrics.horizontalAdvance(QChar(c)));
    }
    return digit;
}

} // namespace

double TextLabel::lineWidth(const QString& line, const QFontMetricsF& metrics) const
{
    if (!look_.monospacedDigits) {
        return metrics.horizontalAdvance(line);
    }
    const double digit = digitWidth(metrics);
    double width = 0;
    QString run;
    for (const QChar c : line) {
        if (c.isDigit()) {
            // The run before each digit is measured as one string, keeping its kerning, and then
            // one digit cell is added.
            width += metrics.horizontalAdvance(run) + digit;
            run.clear();
        } else {
            run += c;
        }
    }
    return width + metrics.horizontalAdvance(run);
}

QSizeF TextLabel::handSize(const QFont& font) const
{
    const QFontMetricsF metrics(font);
    const QStringList lines = text().split(u'\n');
    double width = 0;
    for (const QString& line : lines) {
        width = std::max(width, lineWidth(line, metrics));
    }
    // Two lines at height 16, spacing 18 and extra spacing 2 give 16 + 20 = 36.
    const double height
        = metrics.height() + double(lines.size() - 1) * (metrics.lineSpacing() + look_.lineSpacing);
    return { width, std::max(height, metrics.height()) };
}

double TextLabel::firstBaseline(double height) const
{
    const QMargins margins = contentsMargins();
    const double ascent = QFontMetricsF(font()).ascent();
    if (wordWrap()) {
        return margins.top() + ascent; // laid out at the height of its lines
    }
    // One block of lines, centred in the label.
    const double lines = drawsByHand() ? handSize(font()).height()
                                       : QLabel::sizeHint().height() - margins.top() - margins.bottom();
    // The block of lines is centred in the inner height, and the ascent added gives its first
    // baseline.
    const double inner = height - margins.top() - margins.bottom();
    return margins.top() + (inner - lines) / 2 + ascent;
}

QSize TextLabel::sizeHint() const
{
    if (!drawsByHand()) {
        return QLabel::sizeHint();
    }
    // Measured again on every call, shaping each line each time a layout asks.
    const QSizeF size = handSize(font());
    return { static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())) };
}

QSize TextLabel::minimumSizeHint() const
{
    if (wordWrap()) {
        return QLabel::minimumSizeHint();
    }
    // One line may be shrunk down to its minimum scale, and then shortened down to its ellipsis.
    const QFontMetrics fm(font());
    return { std::min(sizeHint().width(), fm.horizontalAdvance(QStringLiteral("W…"))), sizeHint().height() };
}

QString TextLabel::elided(const QString& line, const QFontMetricsF& metrics, double width) const
{
    // Half a pixel of rounding never shortens a line that was measured to fit.
    if (lineWidth(line, metrics) <= width + 0.5) {
        return line;
    }
    const QString dots = QStringLiteral("\u2026");
    // The longest candidate that fits wins; if none fits, only the ellipsis remains.
    for (qsizetype keep = line.size() - 1; keep > 0; --keep) {
        QString candidate;
        switch (truncation_) {
        case Truncation::tail:
            candidate = line.left(keep) + dots;
            break;
        case Truncation::head:
            candidate = dots + line.right(keep);
            break;
        case Truncation::middle:
            // Keeping 5 characters gives the first 3, the ellipsis and the last 2.
            candidate = line.left((keep + 1) / 2) + dots + line.right(keep / 2);
            break;
        }
        if (lineWidth(candidate, metrics) <= width + 0.5) {
            return candidate;
        }
    }
    return dots;
}

void TextLabel::drawByHand(QPainter& p, const QFont& font) const
{
    const QFontMetricsF metrics(font);
    const double digit = digitWidth(metrics);
    const QSizeF size = handSize(font);
    const QRectF area = contentsRect();
    // Vertically centred block; y starts on the first baseline.
    double y = area.top() + (area.height() - size.height()) / 2 + metrics.ascent();
    p.setFont(font);
    p.setPen(palette().color(foregroundRole()));
    for (const QString& line : text().split(u'\n')) {
        const QString shown = elided(line, metrics, area.width());
        const double width = lineWidth(shown, metrics);
        double x = area.left();
        if (look_.lines & Qt::AlignHCenter) {
            x += (area.width() - width) / 2;
        } else if (look_.lines & Qt::AlignRight) {
            x += area.width() - width;
        }
        if (!look_.monospacedDigits) {
            p.drawText(QPointF(x, y), shown);
        } else {
            // Runs of other characters keep their kerning; each digit is centred in a cell of one width.
            QString run;
            const auto flush = [&] {
                p.drawText(QPointF(x, y), run);
                x += metrics.horizontalAdvance(run);
                run.clear();
            };
            for (const QChar c : shown) {
                if (!c.isDigit()) {
                    run += c;
                    continue;
                }
                flush();
                // The digit is centred in a cell of the widest digit's width.
                p.drawText(QPointF(x + (digit - metrics.horizontalAdvance(c)) / 2, y), QString(c));
                x += digit;
            }
            flush();
        }
        y += metrics.lineSpacing() + look_.lineSpacing;
    }
}

void TextLabel::paintEvent(QPaintEvent* event)
{
    QFont shown = font();
    if (!wordWrap() && width() < sizeHint().width() && look_.minimumScale < 1) {
        // Shrink before shortening, down to the minimum scale.
        const double scale
            = std::max(look_.minimumScale, double(contentsRect().width()) / sizeHint().width());
        shown.setPixelSize(std::max(1, static_cast<int>(std::floor(font().pixelSize() * scale))));
    }
    if (drawsByHand()) {
        QPainter p(this);
        drawByHand(p, shown);
        return;
    }
    // Nothing to shrink or elide, so QLabel paints.
    if (shown == font() && (wordWrap() || width() >= sizeHint().width())) {
        QLabel::paintEvent(event);
        return;
    }
    const QFontMetrics metrics(shown);
    QPainter p(this);
    p.setFont(shown);
    const Qt::TextElideMode mode = truncation_ == Truncation::middle ? Qt::ElideMiddle
        : truncation_ == Truncation::head                            ? Qt::ElideLeft
                                                                     : Qt::ElideRight;
    // elidedText shortens the text to the content width in the mode chosen above.
    const QString text = metrics.elidedText(this->text(), mode, contentsRect().width());
    p.setPen(palette().color(foregroundRole()));
    p.drawText(contentsRect(), static_cast<int>(alignment()), text);
}

// ---- ImageWidget

ImageWidget::ImageWidget(QWidget* parent)
    : QWidget(parent)
{
}

ImageWidget::~ImageWidget() = default;

void ImageWidget::setSource(const std::string& path)
{
    // Setting the same path again keeps what was loaded.
    if (path == path_) {
        return;
    }
    path_ = path;
    // Every earlier source is cleared, so only the new path can be drawn.
    bitmap_.reset();
    image_ = QImage();
    svgCache_ = QImage();
    svg_.reset();
    const QString file = toQString(path);
    // An SVG is kept only if the renderer parsed it; any other non-empty path is loaded as an
    // image, and an empty path leaves nothing to draw.
    if (file.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        auto svg = std::make_unique<QSvgRenderer>(file);
        if (svg->isValid()) {
            svg_ = std::move(svg);
        }
    } else if (!file.isEmpty()) {
        image_.load(file);
    }
    updateGeometry();
    update();
}

void ImageWidget::setBitmap(const std::shared_ptr<const Bitmap>& bitmap)
{
    // Compared by pointer, so the same shared bitmap is not converted again.
    if (bitmap == bitmap_) {
        return;
    }
    bitmap_ = bitmap;
    // Clearing the path lets a later setSource() with the earlier path load it again.
    path_.clear();
    svg_.reset();
    svgCache_ = QImage();
    image_ = bitmap ? toQImage(*bitmap) : QImage();
    updateGeometry();
    update();
}

void ImageWidget::setMode(bool resizable, ContentMode mode, Interpolation interpolation)
{
    resizable_ = resizable;
    mode_ = mode;
    interpolation_ = interpolation;
    update();
}

void ImageWidget::setFrameHeight(std::optional<double> height)
{
    if (frameHeight_ == height) {
        return;
    }
    frameHeight_ = height;
    updateGeometry();
}

void ImageWidget::setFrameSize(std::optional<QSizeF> size)
{
    if (frameSize_ == size) {
        return;
    }
    frameSize_ = size;
    updateGeometry();
}

QSizeF ImageWidget::natural() const
{
    if (svg_) {
        // An SVG's default size, or an image's pixel size.
        return svg_->defaultSize();
    }
    return image_.size();
}

QSize ImageWidget::sizeHint() const
{
    // An explicit frame size wins over everything else.
    if (frameSize_) {
        return frameSize_->toSize();
    }
    const QSizeF n = natural();
    if (frameHeight_ && n.height() > 0) {
        // A frame height keeps the aspect ratio: a 200 by 100 picture at frame height 30 asks for
        // 60 by 30.
        return { static_cast<int>(std::ceil(*frameHeight_ * n.width() / n.height())),
            static_cast<int>(std::lround(*frameHeight_)) };
    }
    // A resizable picture asks for no room of its own and takes what the layout gives.
    return resizable_ ? QSize(0, 0) : n.toSize();
}

void ImageWidget::paintEvent(QPaintEvent*)
{
    const QSizeF n = natural();
    // Nothing loaded, or a picture with no size: nothing to draw.
    if (n.isEmpty()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, interpolation_ == Interpolation::smooth);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF target(QPointF(0, 0), n);
    if (resizable_) {
        // Fit scales inside the widget; the other mode covers it and is clipped. A 100 by 50
        // picture fit into 80 by 80 becomes 80 by 40, placed 20 from the top.
        QSizeF s = n.scaled(
            size(), mode_ == ContentMode::fit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
        target = QRectF(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s);
        p.setClipRect(rect());
    }
    if (svg_) {
        // Drawn once per size and then copied: a breathing or springing picture repaints every frame.
        const qreal ratio = p.device()->devicePixelRatioF();
        // The cache is in device pixels: a 40 by 40 target at ratio 2 gives an 80 by 80 image.
        const QSize pixels = (target.size() * ratio).toSize();
        // Rendered again only when the pixel size or ratio changes.
        if (svgCache_.size() != pixels || svgCache_.devicePixelRatio() != ratio) {
            svgCache_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            svgCache_.fill(Qt::transparent);
            svgCache_.setDevicePixelRatio(ratio);
            QPainter cache(&svgCache_);
            cache.setRenderHint(QPainter::Antialiasing);
            cache.setRenderHint(QPainter::SmoothPixmapTransform);
            svg_->render(&cache, QRectF(QPointF(0, 0), target.size()));
        }
        // On whole device pixels and without smoothing: a plain copy, where a fraction of a pixel would
        // resample the picture (on Qt's worker threads) at every frame of a breath.
        const QPointF at(std::round(target.x() * ratio) / ratio, std::round(target.y() * ratio) / ratio);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(at, svgCache_);
    } else {
        p.drawImage(target, image_);
    }
}

// ---- SymbolWidget

SymbolWidget::SymbolWidget(QWidget* parent)
    : QWidget(parent)
{
}

void SymbolWidget::set(const std::string& name, const Font& font, const QColor& color, double rotation)
{
    if (name == name_ && font == font_ && color == color_ && rotation == rotation_) {
        return;
    }
    // Only the font feeds sizeHint(), so other changes need only a repaint.
    const bool resized = !(font == font_);
    name_ = name;
    font_ = font;
    color_ = color;
    rotation_ = rotation;
    if (resized) {
        updateGeometry();
    }
    update();
}

double SymbolWidget::firstBaseline(double height) const
{
    const QFontMetricsF metrics(toQFont(font_));
    // Centres the ascent-plus-descent box in the height; height 24, ascent 12 and descent 4 give
    // 16.
    return (height - metrics.ascent() - metrics.descent()) / 2 + metrics.ascent();
}

QSize SymbolWidget::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(font_.size * 1.15));
    return { side, side };
}

void SymbolWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const double side = font_.size * 1.15;
    // Centred, as the widget may be larger than its hint.
    QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    if (rotation_ != 0) {
        p.translate(box.center());
        p.rotate(rotation_);
        p.translate(-box.center());
    }
    // Heavier font weights draw thicker strokes.
    const double weight = font_.weight == Weight::bold ? 0.12
        : font_.weight == Weight::semibold             ? 0.1
        : font_.weight == Weight::medium               ? 0.085
                                                       : 0.07;
    SymbolPainter::paint(p, name_, box, isEnabled() ? color_ : disabledLook(color_), weight);
}

// ---- ButtonWidget

ButtonWidget::ButtonWidget(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Takes focus from Tab only, not from clicks.
    setFocusPolicy(Qt::TabFocus);
}

void ButtonWidget::paintEvent(QPaintEvent*)
{
    // Only a pressed button draws anything: a translucent dark layer over its whole rectangle.
    if (isDown()) {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 40));
    }
}

bool ButtonWidget::hitButton(const QPoint& pos) const
{
    // Any point inside the rectangle counts as a hit.
    return rect().contains(pos);
}

// ---- SwitchWidget

SwitchWidget::SwitchWidget(QWidget* parent)
    : QAbstractButton(parent)
    , tint_(Qt::green)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Fixed policy: the switch always takes its hint's size.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SwitchWidget::setTint(const QColor& tint)
{
    if (tint != tint_) {
        tint_ = tint;
        update();
    }
}

void SwitchWidget::setSmall(bool small)
{
    if (small != small_) {
        small_ = small;
        updateGeometry();
    }
}

QSize SwitchWidget::sizeHint() const
{
    return small_ ? QSize(32, 18) : QSize(40, 22);
}

void SwitchWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the antialiased edge inside the widget.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double r = track.height() / 2;
    QColor on = tint_;
    if (!isEnabled()) {
        // A disabled switch shows its tint at reduced opacity.
        on.setAlphaF(0.4f);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? on : QColor(255, 255, 255, 50));
    p.drawRoundedRect(track, r, r);
    // The knob sits 2 pixels inside the track: the 40 by 22 switch has a track 21 tall and a knob
    // of 17.
    const double knob = track.height() - 4;
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    p.setBrush(QColor(255, 255, 255, isEnabled() ? 255 : 150));
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

// ---- SpinnerWidget

SpinnerWidget::SpinnerWidget(QWidget* parent)
    : QWidget(parent)
{
    // Every 80 ms step_ advances, cycling through 0 to 7.
    timer_.setInterval(80);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % 8;
        update();
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SpinnerWidget::setSmall(bool small)
{
    small_ = small;
    updateGeometry();
}

QSize SpinnerWidget::sizeHint() const
{
    return small_ ? QSize(16, 16) : QSize(24, 24);
}

void SpinnerWidget::showEvent(QShowEvent*)
{
    // The timer runs only while the spinner is shown.
    timer_.start();
}

void SpinnerWidget::hideEvent(QHideEvent*)
{
    timer_.stop();
}

void SpinnerWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    const double r = std::min(width(), height()) / 2.0;
    for (int i = 0; i < 8; ++i) {
        QColor color = palette().color(QPalette::WindowText);
        // The spoke just before step_ is fully opaque and the one at step_ is faintest, at 0.25;
        // the others fade evenly between them.
        color.setAlphaF(static_cast<float>(0.25 + 0.75 * ((i + 8 - step_) % 8) / 7.0));
        p.setPen(QPen(color, std::max(1.5, r / 5), Qt::SolidLine, Qt::RoundCap));
        // Eight spokes 45 degrees apart, each running from 45% to 90% of the radius.
        const double a = i * M_PI / 4;
        p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * r * 0.45,
            c + QPointF(std::cos(a), std::sin(a)) * r * 0.9);
    }
}

// ---- ShapeWidget

ShapeWidget::ShapeWidget(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ShapeWidget::set(
    const Shape& shape, std::optional<QColor> fill, std::optional<QColor> stroke, double width)
{
    // Unchanged settings cause no repaint.
    if (shape == shape_ && fill == fill_ && stroke == stroke_ && width == width_) {
        return;
    }
    shape_ = shape;
    fill_ = fill;
    stroke_ = stroke;
    width_ = width;
    update();
}

void ShapeWidget::setGradient(std::optional<Gradient> gradient)
{
    if (gradient != gradient_) {
        gradient_ = std::move(gradient);
        update();
    }
}

void ShapeWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient is painted first, under any fill and stroke.
    if (gradient_ && !gradient_->colors.empty()) {
        const QRectF r = rect();
        const QPointF start(
            r.left() + gradient_->startX * r.width(), r.top() + gradient_->startY * r.height());
        const QPointF end(r.left() + gradient_->endX * r.width(), r.top() + gradient_->endY * r.height());
        QLinearGradient linear(start, end);
        // A radial gradient is centred on the start point, with the given end radius.
        QRadialGradient radial(start, gradient_->endRadius);
        QGradient& g = gradient_->kind == Gradient::Kind::linear ? static_cast<QGradient&>(linear)
                                                                 : static_cast<QGradient&>(radial);
        const auto& colors = gradient_->colors;
        for (std::size_t i = 0; i < colors.size(); ++i) {
            // Stops are spread evenly: three colours sit at 0, 0.5 and 1, and a single colour sits
            // at 0.
            const double at = colors.size() == 1 ? 0 : double(i) / double(colors.size() - 1);
            g.setColorAt(at, toQColor(colors[i]));
        }
        p.fillPath(shapePath(shape_, rect()), QBrush(g));
    }
    if (fill_) {
        p.fillPath(shapePath(shape_, rect()), *fill_);
    }
    if (stroke_) {
        p.setPen(QPen(*stroke_, width_));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shapePath(shape_, rect(), width_ / 2));
    }
}

// ---- EffectDrawing

EffectDrawing::EffectDrawing(QWidget* widget)
    : widget_(widget)
{
}

bool EffectDrawing::unchanged() const
{
    // The kept pixmap counts as current only while the widget is visible and its data is still
    // shared with another QPixmap; once that other copy changes or goes away, isDetached() turns
    // true and the pixmap must be taken again.
    return widget_ && widget_->isVisible() && !pixmap_.isNull() && !pixmap_.isDetached();
}

bool EffectDrawing::fits(const QPainter* painter) const
{
    // The drawing is in device coordinates, so it also needs the same world transform and pixel
    // ratio.
    return unchanged() && transform_ == painter->worldTransform()
        && ratio_ == painter->device()->devicePixelRatio();
}

void EffectDrawing::take(const QPainter* painter, const std::function<QPixmap(QPoint*)>& draw)
{
    // draw fills offset_ with the pixmap's device position.
    pixmap_ = draw(&offset_);
    transform_ = painter->worldTransform();
    ratio_ = painter->device()->devicePixelRatio();
}

void EffectDrawing::clear()
{
    pixmap_ = QPixmap();
}

// Renders source under a drop shadow with like's colour, blur and offset through a temporary
// scene. area receives the rectangle of pixmap plus shadow relative to the pixmap's top-left,
// which may be negative; the image covers that rectangle at the pixmap's pixel ratio.
QImage castShadow(const QPixmap& source, const QGraphicsDropShadowEffect& like, QRect* area)
{
    QGraphicsScene scene;
    auto* item = scene.addPixmap(source);
    // setGraphicsEffect() gives the item ownership of the effect, and the scene deletes the item
    // when it goes out of scope.
    auto* shadow = new QGraphicsDropShadowEffect;
    shadow->setColor(like.color());
    shadow->setBlurRadius(like.blurRadius());
    shadow->setOffset(like.offset());
    item->setGraphicsEffect(shadow);
    *area = shadow->boundingRectFor(item->boundingRect()).toAlignedRect();
    const qreal ratio = source.devicePixelRatio();
    QImage image(area->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    scene.render(&p, QRectF(QPointF(), area->size()), QRectF(*area));
    return image;
}

// ---- ShadowEffect

ShadowEffect::ShadowEffect(QWidget* widget)
    : source_(widget)
{
}

void ShadowEffect::draw(QPainter* painter)
{
    // With no blur and no offset the source is drawn as it is.
    if (blurRadius() <= 0 && offset().isNull()) {
        drawSource(painter);
        return;
    }
    const Look look { color(), blurRadius(), offset() };
    // The shadow is cast again when the source drawing is stale or the look changed; a look change
    // alone reuses the kept pixmap.
    if (!source_.fits(painter) || look != look_) {
        if (!source_.fits(painter)) {
            source_.take(painter, [this](QPoint* offset) {
                return sourcePixmap(Qt::DeviceCoordinates, offset, QGraphicsEffect::NoPad);
            });
        }
        look_ = look;
        shadowed_ = source_.pixmap().isNull() ? QImage() : castShadow(source_.pixmap(), *this, &area_);
    }
    if (shadowed_.isNull()) {
        return;
    }
    // The drawing is on the device's pixels already.
    painter->save();
    // The offset and image are both in device pixels, so they are drawn under an identity
    // transform.
    painter->setWorldTransform(QTransform());
    painter->drawImage(source_.offset() + area_.topLeft(), shadowed_);
    painter->restore();
}

// ---- MotionEffect

MotionEffect::MotionEffect(QWidget* widget)
    : source_(widget)
{
}

void MotionEffect::setOpacity(double opacity)
{
    if (opacity != opacity_) {
        opacity_ = opacity;
        update();
    }
}

void MotionEffect::setScale(double scale, QPointF anchor)
{
    if (scale != scale_ || anchor != anchor_) {
        scale_ = scale;
        anchor_ = anchor;
        // The bounding rectangle depends on the scale, so Qt must be told it changed.
        updateBoundingRect();
        update();
    }
}

// Scales the rectangle around its anchor: 100 by 50 at anchor (0.5, 0.5) and scale 1.2 gives 120
// by 60 at (-10, -5).
QRectF MotionEffect::scaled(const QRectF& rect) const
{
    const QPointF a(rect.left() + anchor_.x() * rect.width(), rect.top() + anchor_.y() * rect.height());
    return QRectF(a + (rect.topLeft() - a) * scale_, rect.size() * scale_);
}

QRectF MotionEffect::boundingRectFor(const QRectF& rect) const
{
    // A spring overshooting past 1 draws beyond the widget's own rectangle.
    return scale_ > 1 ? rect.united(scaled(rect)) : rect;
}

void MotionEffect::draw(QPainter* painter)
{
    // Faded out or scaled to nothing draws nothing; identity() draws the source without the kept
    // copy.
    if (opacity_ <= 0 || scale_ <= 0 || identity()) {
        source_.clear(); // settled: not kept for a motion that may never come
        if (identity()) {
            drawSource(painter);
        }
        return;
    }
    if (!source_.fits(painter)) {
        source_.take(painter, [this](QPoint* offset) {
            return sourcePixmap(Qt::DeviceCoordinates, offset, QGraphicsEffect::NoPad);
        });
    }
    const QPixmap& pixmap = source_.pixmap();
    const QPoint offset = source_.offset();
    if (pixmap.isNull()) {
        return;
    }
    const QRectF logical = sourceBoundingRect(Qt::LogicalCoordinates);
    // The anchor is mapped into device coordinates, where the kept pixmap lies.
    const QPointF anchor = painter->worldTransform().map(QPointF(
        logical.left() + anchor_.x() * logical.width(), logical.top() + anchor_.y() * logical.height()));
    painter->save();
    // The transform replaces the world one and scales about the device-space anchor.
    QTransform device;
    device.translate(anchor.x(), anchor.y());
    device.scale(scale_, scale_);
    device.translate(-anchor.x(), -anchor.y());
    painter->setWorldTransform(device);
    painter->setOpacity(painter->opacity() * opacity_);
    // Smoothing is used only when the picture is actually scaled.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, scale_ != 1);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

// ---- LayersWidget

void LayersWidget::mousePressEvent(QMouseEvent* event)
{
    // A new press forgets the widget that took the previous one.
    pressed_ = nullptr;
    event->setAccepted(passDown(event));
}

void LayersWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->setAccepted(passDown(event));
}

void LayersWidget::mouseMoveEvent(QMouseEvent* event)
{
    // Moves go only to the widget that took the press.
    event->setAccepted(pressed_ && deliver(pressed_, event));
}

void LayersWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Release clears the target even when delivery fails; the QPointer is null if that widget was
    // deleted.
    const QPointer<QWidget> target = std::exchange(pressed_, nullptr);
    event->setAccepted(target && deliver(target, event));
}

bool LayersWidget::passDown(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    QWidget* hit = childAt(at);
    // childAt() finds the deepest widget; this climbs to the direct child, which is the layer.
    while (hit && hit->parentWidget() != this) {
        hit = hit->parentWidget();
    }
    // Children are listed bottom to top; the layers below the one the press fell on, top first.
    const QObjectList& layers = children();
    auto below = std::find(layers.rbegin(), layers.rend(), hit);
    // The search starts just below the hit layer, or at the top layer when no layer was hit.
    below = below == layers.rend() ? layers.rbegin() : std::next(below);
    for (; below != layers.rend(); ++below) {
        auto* layer = qobject_cast<QWidget*>(*below);
        // Hidden layers, click-through layers and layers not under the point are passed over.
        if (!layer || layer->isHidden() || layer->testAttribute(Qt::WA_TransparentForMouseEvents)
            || !layer->geometry().contains(at)) {
            continue;
        }
        const QPoint inside = layer->mapFromParent(at);
        QWidget* target = layer->childAt(inside);
        if (deliver(target ? target : layer, event)) {
            if (event->type() == QEvent::MouseButtonPress) {
                // The widget that takes a press receives the following moves and the release.
                pressed_ = target ? target : layer;
            }
            return true;
        }
    }
    return false;
}

bool LayersWidget::deliver(QWidget* target, QMouseEvent* event)
{
    // Straight to each widget's handler: the application's delivery would bring the event back up here.
    for (QWidget* w = target; w && w != this; w = w->parentWidget()) {
        // The position is remapped into each widget's own coordinates.
        const QPointF local = w->mapFrom(this, event->position());
        QMouseEvent copy(event->type(), local, event->scenePosition(), event->globalPosition(),
            event->button(), event->buttons(), event->modifiers(), event->pointingDevice());
        // Taken unless the handler ignores it, as the application delivers it.
        copy.setAccepted(true);
        if (static_cast<QObject*>(w)->event(&copy) && copy.isAccepted()) {
            return true;
        }
        // A widget that stops mouse propagation ends the walk without a taker.
        if (w->testAttribute(Qt::WA_NoMousePropagation)) {
            return false;
        }
    }
    return false;
}

// ---- BoxWidget

// Draws a box's inner borders above its content.
class StrokeOverlay : public QWidget {
public:
    explicit StrokeOverlay(BoxWidget* box)
        : QWidget(box)
        , box_(box)
    {
        // Click-through, so presses reach the box's content beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Only stroked decorations with a visible colour are drawn; fills are painted by the box
        // itself.
        for (const auto& d : box_->decorations_) {
            if (d.strokeWidth && d.color.alpha() > 0) {
                p.setPen(QPen(d.color, *d.strokeWidth));
                p.setBrush(Qt::NoBrush);
                p.drawPath(shapePath(d.shape, rect(), *d.strokeWidth / 2));
            }
        }
    }

private:
    // The box is the overlay's parent, so it outlives the overlay.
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
        // Covers the whole host and follows its resizes through the event filter; lower() keeps it
        // under the host's other children.
        setGeometry(host->rect());
        host->installEventFilter(this);
        lower();
        show();
    }

    // Reuses the layer already under host, or creates one.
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
        // Deleted boxes are pruned and a box is listed only once.
        std::erase_if(boxes_, [](const QPointer<BoxWidget>& b) { return b.isNull(); });
        if (std::find(boxes_.begin(), boxes_.end(), box) == boxes_.end()) {
            boxes_.emplace_back(box);
        }
        // Kept drawings of boxes no longer listed are dropped.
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
        // The box's reach is placed in host coordinates and cut down to each ancestor's rectangle
        // up to the host; the remainder is what they hid. A reach 120 wide in a parent 100 wide
        // leaves a strip 20 wide.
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
        // The filter only watches; the host still gets every event.
        return false;
    }

    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        // While this is set, refreshOverflow() returns at once, since rendering a box below runs
        // its paint events.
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
            // Opacities of motion effects on views between the box and the host multiply together.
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
            // A box with an effect reaching past it is drawn with that effect; any other box is
            // rendered directly.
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
                // The region is moved into the box's coordinates before rendering.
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
        // An entry is created on first use and kept until forgetGone() removes it.
        Drawn& drawn = drawn_[box];
        const QImage& plain = plainOf(box, drawn);
        if (const auto* motion = dynamic_cast<const MotionEffect*>(box->graphicsEffect())) {
            // The motion's anchor is placed in host coordinates, and the kept image is scaled and
            // faded about it.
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
        // The shadow is cast again when the plain image's cache key or the shadow's look changed.
        if (drawn.shadowed.isNull() || drawn.shadowedFrom != plain.cacheKey() || drawn.look != look) {
            drawn.shadowed = castShadow(QPixmap::fromImage(plain), *shadow, &drawn.area);
            drawn.shadowedFrom = plain.cacheKey();
            drawn.look = look;
        }
        p.drawImage(at + drawn.area.topLeft(), drawn.shadowed);
    }

    void forgetGone()
    {
        // Kept drawings are dropped for boxes no longer listed.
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
        // Reused only if the effect's own drawing is current and matches the one recorded, and the
        // image still fits the box at this ratio.
        const bool kept = source && source->unchanged() && source->pixmap().cacheKey() == drawn.source
            && drawn.plain.size() == box->size() * ratio && drawn.plain.devicePixelRatio() == ratio;
        if (kept) {
            return drawn.plain;
        }
        // Recorded as 0 without a current drawing; the check above then fails on unchanged() and
        // draws again.
        drawn.source = source && source->unchanged() ? source->pixmap().cacheKey() : 0;
        QImage& plain = drawn.plain;
        if (plain.size() != box->size() * ratio) {
            plain = QImage(box->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        }
        plain.setDevicePixelRatio(ratio);
        plain.fill(Qt::transparent);
        QPainter p(&plain);
        // A clip mask limits the fills and children as it does the box.
        if (!box->mask().isEmpty()) {
            p.setClipRegion(box->mask());
        }
        box->paintFills(p);
        for (QObject* object : box->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            // The box's overflow layer is skipped; the stroke overlay is a child too and is drawn.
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
    // The single child sits in one grid cell with no margins or spacing, and the box takes the
    // child's size policy.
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
    // Set only when different, since setting an alignment invalidates the layout.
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
    // The overlay is created once any decoration has a stroke and is kept after that.
    const bool strokes = std::any_of(decorations_.begin(), decorations_.end(),
        [](const Decoration& d) { return d.strokeWidth.has_value(); });
    if (strokes && !overlay_) {
        overlay_ = new StrokeOverlay(this);
        overlay_->setGeometry(rect());
        overlay_->show();
        // Raised above the child so strokes draw over the content.
        overlay_->raise();
    }
    update();
    if (overlay_) {
        overlay_->update();
    }
}

void BoxWidget::setClip(std::optional<Shape> clip)
{
    // Skipped only when both are absent; a present clip is applied again each time, and
    // resizeEvent() relies on that to rebuild the mask at the new size.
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
    // The child is placed at the left, and the box grows across to give the fraction room.
    setChildAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, child_->sizePolicy().verticalPolicy());
    applyFraction();
}

void BoxWidget::setOffset(double x, double y)
{
    offsetF_ = QPointF(x, y);
    // The fractional offset is kept; the position uses it rounded to whole pixels.
    const QPoint offset(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    if (offset == offset_) {
        return;
    }
    // The layout's position is the current one less the old offset: at (30, 10) with old offset
    // (5, 0) the base is (25, 10), and a new offset (8, 0) moves the box to (33, 10).
    const QPoint base = pos() - offset_;
    offset_ = offset;
    // shifting_ keeps moveEvent() from adding the offset a second time.
    shifting_ = true;
    move(base + offset_);
    shifting_ = false;
    refreshOverflow();
}

void BoxWidget::holdContent()
{
    const QMargins pad = layout()->contentsMargins();
    // The child's minimum size plus the layout margins, set only when it changed.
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
    // A hidden box, or one with no offset and no spill, gets no host and leaves any layer it was
    // on.
    if ((!offset_.isNull() || spills()) && isVisible()) {
        const QRect box = reach();
        const auto clips = [](const QWidget* w) {
            const auto* box = dynamic_cast<const BoxWidget*>(w);
            return box && box->clip_;
        };
        QWidget* w = parentWidget();
        // When the parent holds the whole box no host is needed; otherwise the first ancestor that
        // holds it, is a window or clips becomes the host.
        if (w && !clips(w) && !w->isWindow() && !w->rect().contains(box.translated(pos()))) {
            for (w = w->parentWidget(); w; w = w->parentWidget()) {
                if (w->isWindow() || clips(w) || w->rect().contains(box.translated(mapTo(w, QPoint())))) {
                    host = w;
                    break;
                }
            }
        }
    }
    // On a change of host the old layer lets go of the box and repaints what it drew.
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
        // Both the new and the old cut-off areas are repainted, so the old one is cleared.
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
    // The effect's bounding rectangle joined with the box's own.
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
    // A hidden box is not visible, so refreshOverflow() finds no host and leaves its layer.
    refreshOverflow();
}

void BoxWidget::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // The parent's layout placed the box: draw it shifted from there.
    if (!shifting_ && !offset_.isNull()) {
        // The inner move() runs moveEvent() again; shifting_ stops it from shifting again or
        // refreshing.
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
    // A NaN fraction counts as 0 and any other is clamped to 0 to 1: fraction 0.25 of width 200
    // with minimum 60 gives max(60, 50) = 60.
    const double f = std::isnan(*fraction_) ? 0 : std::clamp(*fraction_, 0.0, 1.0);
    const int w = static_cast<int>(std::lround(std::max(minimum_, f * width())));
    // The child is resized only when its width actually differs.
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
        // Only fills are painted here; stroked decorations are drawn by the overlay above the
        // content.
        if (!d.strokeWidth) {
            p.fillPath(shapePath(d.shape, rect()), d.color);
        }
    }
}

void BoxWidget::resizeEvent(QResizeEvent*)
{
    // A new size changes the fraction width, the overlay's geometry, the clip mask and the
    // overflow.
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
