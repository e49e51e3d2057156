#pragma once

// The widgets the renderer maps views onto. Internal to the renderer.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QBoxLayout>
#include <QGraphicsEffect>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QTransform>
#include <QWidget>

#include "ui/View.h"

class QSvgRenderer;

namespace nocturo::ui {

// A flexible child fills its container along its flexible axes; the alignment places it along the others.
Qt::Alignment placement(const QWidget* child, Qt::Alignment alignment);

// Where the first line of text inside `widget` stands, from its top, when it is laid out `height` tall;
// nothing when it shows no text (such a view stands on its bottom edge in a baseline row).
std::optional<double> firstBaseline(const QWidget* widget, double height);

// A view in a stack or a box: where an alignment places it, it is measured at the width it is given.
class AlignedItem : public QWidgetItem {
public:
    using QWidgetItem::QWidgetItem;
    int heightForWidth(int width) const override;
    // Adds `widget` to the end of `layout` (a grid: its one cell) through such an item.
    static void add(QBoxLayout* layout, QWidget* widget);
    static void add(QGridLayout* layout, QWidget* widget);
};

// A row whose views stand on one line: the first baselines of their texts, or the bottom edge of a view
// without text. Each view keeps its own height; the row grows to hold what reaches above and below.
class BaselineRow : public QHBoxLayout {
public:
    explicit BaselineRow(QWidget* parent);
    void add(QWidget* widget);
    // The row's line, from its top; nothing for a row without a view.
    std::optional<double> baseline() const;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    QSize maximumSize() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    int minimumHeightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override;
    void setGeometry(const QRect& rect) override;
    void invalidate() override;

private:
    // Works out how far down each view goes so that its line meets the row's.
    void place() const;
    mutable bool placed_ = false;
    mutable std::optional<double> baseline_;
};

class TextLabel : public QLabel {
public:
    // How the lines are drawn, beyond what a label does by itself.
    struct Look {
        double lineSpacing = 0; // added between lines (negative: closer)
        double minimumScale = 1; // one line shrinks down to this share of its size before it is shortened
        bool monospacedDigits = false; // every digit as wide as the widest, so counts do not jitter
        Qt::Alignment lines = Qt::AlignLeft; // where each line of several stands
        friend bool operator==(const Look&, const Look&) = default;
    };

    explicit TextLabel(QWidget* parent = nullptr);
    void setTruncation(Truncation t);
    void setLook(const Look& look);
    const Look& look() const { return look_; }
    // The first line's baseline, from the top, when the label is `height` tall.
    double firstBaseline(double height) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Lines laid out by hand: set spacing between them or digits of one width.
    bool drawsByHand() const { return !wordWrap() && (look_.lineSpacing != 0 || look_.monospacedDigits); }
    QSizeF handSize(const QFont& font) const;
    double lineWidth(const QString& line, const QFontMetricsF& metrics) const;
    // The line shortened by the truncation mode until it fits `width`.
    QString elided(const QString& line, const QFontMetricsF& metrics, double width) const;
    void drawByHand(QPainter& painter, const QFont& font) const;

    Truncation truncation_ = Truncation::tail;
    Look look_;
    mutable int shortest_ = -1; // the width of "W…" in the label's font, once measured
    // The lines laid out by hand in the label's font, and the text they were measured for.
    mutable std::optional<std::pair<QString, QSizeF>> handSize_;
    // What a wrapped label's height at a width was measured for, and the last heights measured.
    struct Measured {
        QString text;
        QFont font;
        Qt::Alignment alignment;
        QMargins margins;
        QSize minimum;
        int indent = 0;
        int margin = 0;
        friend bool operator==(const Measured&, const Measured&) = default;
    };
    mutable Measured measured_;
    mutable std::vector<std::pair<int, int>> heights_;
};

class ImageWidget : public QWidget {
public:
    explicit ImageWidget(QWidget* parent = nullptr);
    ~ImageWidget() override;
    void setSource(const std::string& path);
    void setBitmap(const std::shared_ptr<const Bitmap>& bitmap);
    void setMode(bool resizable, ContentMode mode, Interpolation interpolation);
    // With only a height given, the width follows the picture's aspect ratio.
    void setFrameHeight(std::optional<double> height);
    void setFrameSize(std::optional<QSizeF> size);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSizeF natural() const;

    std::string path_;
    std::shared_ptr<const Bitmap> bitmap_;
    QImage image_;
    std::unique_ptr<QSvgRenderer> svg_;
    QImage svgCache_; // the drawing at the size it was last drawn
    bool resizable_ = false;
    ContentMode mode_ = ContentMode::fit;
    Interpolation interpolation_ = Interpolation::smooth;
    std::optional<double> frameHeight_;
    std::optional<QSizeF> frameSize_;
};

class SymbolWidget : public QWidget {
public:
    explicit SymbolWidget(QWidget* parent = nullptr);
    void set(const std::string& name, const Font& font, const QColor& color, double rotation);
    // A symbol stands like a letter of its font: centred on the line the font's text would take.
    double firstBaseline(double height) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string name_;
    Font font_;
    QColor color_;
    double rotation_ = 0;
};

// A plain-style button: draws only its label, dimmed while pressed.
class ButtonWidget : public QAbstractButton {
public:
    explicit ButtonWidget(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

class SwitchWidget : public QAbstractButton {
public:
    explicit SwitchWidget(QWidget* parent = nullptr);
    void setTint(const QColor& tint);
    void setSmall(bool small);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor tint_;
    bool small_ = false;
};

class SpinnerWidget : public QWidget {
public:
    explicit SpinnerWidget(QWidget* parent = nullptr);
    void setSmall(bool small);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer timer_;
    int step_ = 0;
    bool small_ = true;
};

class ShapeWidget : public QWidget {
public:
    explicit ShapeWidget(QWidget* parent = nullptr);
    void set(const Shape& shape, std::optional<QColor> fill, std::optional<QColor> stroke, double width);
    // Fills the shape with a gradient instead of a colour.
    void setGradient(std::optional<Gradient> gradient);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Shape shape_;
    std::optional<QColor> fill_;
    std::optional<QColor> stroke_;
    double width_ = 1;
    std::optional<Gradient> gradient_;
};

// A widget drawn offscreen for its effect, kept while the widget draws the same. Qt keeps one more
// reference to the drawing until anything inside the widget is marked for repainting (or the widget
// moves or is shown), so a kept drawing that is no longer shared is stale. Nothing is marked in a
// widget that is not on screen, so there it is drawn each time.
class EffectDrawing {
public:
    explicit EffectDrawing(QWidget* widget);
    const QPixmap& pixmap() const { return pixmap_; }
    QPoint offset() const { return offset_; } // where it goes on the device
    // Nothing inside the widget changed since it was drawn.
    bool unchanged() const;
    // Unchanged, and drawn for this painter's transform and pixel ratio.
    bool fits(const QPainter* painter) const;
    // Keeps what `draw` gives (the drawing, and where it goes) for `painter`.
    void take(const QPainter* painter, const std::function<QPixmap(QPoint*)>& draw);
    void clear();

private:
    QPointer<QWidget> widget_;
    QPixmap pixmap_;
    QPoint offset_;
    QTransform transform_; // the painter's, when drawn
    qreal ratio_ = 0;
};

// Draws a widget (with everything inside it) at an opacity and a scale around an anchor, without
// changing its place in the layout. A frame that only changes the opacity or the scale does not draw the
// widget again.
class MotionEffect : public QGraphicsEffect {
public:
    explicit MotionEffect(QWidget* widget); // the widget it is set on
    double opacity() const { return opacity_; }
    double scale() const { return scale_; }
    QPointF anchor() const { return anchor_; }
    void setOpacity(double opacity);
    void setScale(double scale, QPointF anchor); // anchor: a unit point of the widget's rectangle
    bool identity() const { return opacity_ >= 1 && scale_ == 1; }
    const EffectDrawing& drawing() const { return source_; }

protected:
    void draw(QPainter* painter) override;
    QRectF boundingRectFor(const QRectF& rect) const override;

private:
    QRectF scaled(const QRectF& rect) const;
    double opacity_ = 1;
    double scale_ = 1;
    QPointF anchor_ { 0.5, 0.5 };
    EffectDrawing source_;
};

// A drop shadow whose blur is worked out once for what the widget draws, not again at every frame it
// is painted in (a fade or a move around it).
class ShadowEffect : public QGraphicsDropShadowEffect {
public:
    explicit ShadowEffect(QWidget* widget); // the widget it is set on
    const EffectDrawing& drawing() const { return source_; }

protected:
    void draw(QPainter* painter) override;

private:
    EffectDrawing source_;
    QImage shadowed_; // the widget over its shadow
    QRect area_; // where `shadowed_` lies around the widget's drawing
    struct Look {
        QColor color;
        qreal blur = 0;
        QPointF offset;
        friend bool operator==(const Look&, const Look&) = default;
    } look_;
};

// `source` over the shadow `like` casts, covering the rectangle the two take; `area` gets that rectangle
// in the coordinates of `source` (logical, at its pixel ratio).
QImage castShadow(const QPixmap& source, const QGraphicsDropShadowEffect& like, QRect* area);

// The layers of a stack, later ones above. A press that reaches the stack untaken (it fell on an empty
// stretch of a layer above, such as a column framed to the stack's full size) goes on to the layers
// beneath, so a control under the empty stretch still takes it; its move and release follow it there.
class LayersWidget : public QWidget {
protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Hands the event to the deepest widget at its point in the layers beneath the one it fell on,
    // then up that widget's parents to the layer; true when one of them took it.
    bool passDown(QMouseEvent* event);
    // Hands the event to `target` and up its parents to this stack; true when one of them took it.
    bool deliver(QWidget* target, QMouseEvent* event);
    QPointer<QWidget> pressed_;
};

// One layer of a view's modifiers: padding, a frame, backgrounds and inner borders, a clip.
class BoxWidget : public QWidget {
public:
    explicit BoxWidget(QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return child_; }
    void setChildAlignment(Qt::Alignment alignment);
    void refreshAlignment();
    struct Decoration {
        Shape shape;
        QColor color;
        std::optional<double> strokeWidth; // a fill without one
        friend bool operator==(const Decoration&, const Decoration&) = default;
    };
    // Backgrounds are painted under the content, inner borders over it, each in order.
    void setDecorations(std::vector<Decoration> decorations);
    const std::vector<Decoration>& decorations() const { return decorations_; }
    void setClip(std::optional<Shape> clip);
    // The child takes this share of the box's width (at least `minimum`), from the left.
    void setFraction(std::optional<double> fraction, double minimum);
    // Draws the box (x, y) points away from where its parent's layout puts it; what that moves past the
    // edges of the views around it is drawn all the same, up to an explicit clip or the window's edge.
    void setOffset(double x, double y);
    QPointF offset() const { return offsetF_; }
    // For a box that only pads, moves, clips or decorates its content: it is never smaller than the
    // content's least size (and padding), so a parent with less room lets it stand out rather than
    // squeezing it, and what its content draws is not cut at the squeezed edge.
    void holdContent();
    // Its effect was changed, set or taken away: what it covers past its parents may differ.
    void effectChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    friend class StrokeOverlay;
    friend class OverflowLayer;
    // Tells the view that draws what this box moves, casts or scales past its parents (or no longer
    // does) to redraw.
    void refreshOverflow();
    bool spills() const; // its effect draws past its rectangle
    QRect reach() const; // what the box and its effect cover, in its own coordinates
    void paintFills(QPainter& p) const; // the backgrounds
    QPointer<QWidget> overflowTo_;
    QRect overflowShown_; // in the overflow layer's coordinates
    QPoint offset_;
    QPointF offsetF_;
    bool shifting_ = false;
    QWidget* child_;
    QWidget* overlay_ = nullptr;
    std::vector<Decoration> decorations_;
    std::optional<Shape> clip_;
    Qt::Alignment alignment_;
    std::optional<double> fraction_;
    double minimum_ = 0;
    void applyFraction();
};

} // namespace nocturo::ui
