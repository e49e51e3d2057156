/*
 * Extends QLabel with plain-text truncation at the head, middle or tail, shrinking toward a
 * minimum scale before truncating, equal-width digits and extra line spacing, all set by a Look.
 * When drawsByHand() holds, the label measures and paints its lines itself through lineWidth(),
 * handSize(), elided() and drawByHand(); otherwise QLabel sizes it and paintEvent() only scales
 * and elides. Measurements are cached in handSize_, shortest_, measured_ and heights_. setLook()
 * and font changes drop the first two, and heightForWidth() compares its own inputs on every call.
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
    // The cached size depends on the look's line spacing and digit mode, so it must be measured
    // again.
    handSize_.reset();
    setAlignment(look.lines | Qt::AlignVCenter);
    updateGeometry();
    update();
}

namespace {

// The widest of the ten digit advances becomes the cell width for every digit, so numbers keep
// their width as they change.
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
            // A digit closes the run before it: the run is measured as one string, keeping its
            // kerning, then one digit cell is added. For "a1b" the width is advance("a") + digit +
            // advance("b").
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
    // One font height for the first line, then line spacing plus the look's extra spacing for each
    // further line: three lines at height 16, spacing 18 and extra 2 give 16 + 2 * 20 = 56.
    const double height
        = metrics.height() + double(lines.size() - 1) * (metrics.lineSpacing() + look_.lineSpacing);
    // The result is never less than one line's height, even if the extra spacing is negative.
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
    // The block is centred in the inner height and the ascent added: height 30, no margins, block
    // 16 and ascent 12 give 7 + 12 = 19.
    const double inner = height - margins.top() - margins.bottom();
    return margins.top() + (inner - lines) / 2 + ascent;
}

QSize TextLabel::sizeHint() const
{
    if (!drawsByHand()) {
        return QLabel::sizeHint();
    }
    // Layouts ask at every pass; measuring shapes every line again.
    if (!handSize_ || handSize_->first != text()) {
        handSize_.emplace(text(), handSize(font()));
    }
    const QSizeF size = handSize_->second;
    return { static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())) };
}

QSize TextLabel::minimumSizeHint() const
{
    if (wordWrap()) {
        return QLabel::minimumSizeHint();
    }
    // One line may be shrunk down to its minimum scale, and then shortened down to its ellipsis.
    // Measured once per font: layouts ask for this at every pass, and shaping text is not cheap.
    if (shortest_ < 0) {
        // The width of "W…", measured again after changeEvent() resets shortest_ to -1.
        shortest_ = QFontMetrics(font()).horizontalAdvance(QStringLiteral("W…"));
    }
    const QSize natural = sizeHint();
    // Never wider than the natural width, so a short text keeps its own width as its minimum.
    return { std::min(natural.width(), shortest_), natural.height() };
}

int TextLabel::heightForWidth(int width) const
{
    if (!wordWrap()) {
        return QLabel::heightForWidth(width);
    }
    // A layout asks again at every pass, for every wrapped label in the window; a label lays its text
    // out afresh each time. Kept while nothing the height depends on changes.
    Measured now { text(), font(), alignment(), contentsMargins(), minimumSize(), indent(), margin() };
    if (!(now == measured_)) {
        measured_ = std::move(now);
        heights_.clear();
    }
    for (const auto& [at, height] : heights_) {
        if (at == width) {
            return height;
        }
    }
    const int height = QLabel::heightForWidth(width);
    // At most four widths are remembered, and the oldest is dropped first.
    if (heights_.size() == 4) {
        heights_.erase(heights_.begin());
    }
    heights_.emplace_back(width, height);
    return height;
}

void TextLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        shortest_ = -1;
        handSize_.reset();
    }
    QLabel::changeEvent(event);
}

QString TextLabel::elided(const QString& line, const QFontMetricsF& metrics, double width) const
{
    // Half a pixel of rounding never shortens a line that was measured to fit.
    if (lineWidth(line, metrics) <= width + 0.5) {
        return line;
    }
    const QString dots = QStringLiteral("\u2026");
    // Drops one character at a time from the full length minus one, so the first candidate that
    // fits keeps the most text; if none fits, a lone ellipsis is returned.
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
            // The extra character goes to the front: keeping 5 gives the first 3, the ellipsis,
            // then the last 2.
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
    // The block is centred vertically and y starts on the first line's baseline.
    double y = area.top() + (area.height() - size.height()) / 2 + metrics.ascent();
    p.setFont(font);
    p.setPen(palette().color(foregroundRole()));
    for (const QString& line : text().split(u'\n')) {
        // Each line is elided on its own to the content width.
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
                // The digit is centred in its cell: a cell of 10 and a digit advance of 6 place it
                // 2 to the right of x.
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
    // Applies only to unwrapped labels narrower than their hint, and only when the look allows a
    // scale below one.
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
    // With the font untouched and room enough, QLabel draws as usual.
    if (shown == font() && (wordWrap() || width() >= sizeHint().width())) {
        QLabel::paintEvent(event);
        return;
    }
    const QFontMetrics metrics(shown);
    QPainter p(this);
    p.setFont(shown);
    // Tail truncation, and any other value, maps to eliding on the right.
    const Qt::TextElideMode mode = truncation_ == Truncation::middle ? Qt::ElideMiddle
        : truncation_ == Truncation::head                            ? Qt::ElideLeft
                                                                     : Qt::ElideRight;
    const QString text = metrics.elidedText(this->text(), mode, contentsRect().width());
    p.setPen(palette().color(foregroundRole()));
    p.drawText(contentsRect(), static_cast<int>(alignment()), text);
}

} // namespace nocturo::ui
