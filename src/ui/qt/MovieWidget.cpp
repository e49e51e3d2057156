#include "ui/qt/MovieWidget.h"

#include <cmath>

#include <QPainter>

namespace nocturo::ui {

MovieWidget::MovieWidget(QWidget* parent)
    : QWidget(parent)
{
    // Clicks go to whatever lies around the movie (the mascot's button).
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

MovieWidget::~MovieWidget()
{
    unfollow();
}

void MovieWidget::unfollow()
{
    QObject::disconnect(gone_);
    if (shown_) {
        shown_->unwatch(watching_);
    }
    shown_ = nullptr;
}

void MovieWidget::follow(FramePlayer* movie)
{
    unfollow();
    shown_ = movie;
    if (movie) {
        watching_ = movie->watch([this](const QRect& changed) {
            // A pixel around it for smoothing.
            update(mapped(placed(), changed).toAlignedRect().adjusted(-1, -1, 1, 1));
        });
        gone_ = QObject::connect(movie, &QObject::destroyed, this, [this] { update(); });
    }
    updateGeometry();
    update();
}

void MovieWidget::loop(const std::string& path, bool playing)
{
    const bool wasShowingPlayer = player_ != nullptr;
    player_.reset();
    if (path != path_ || wasShowingPlayer) {
        path_ = path;
        follow(nullptr);
        // Endless, whatever loop count the file asks for.
        looping_ = FramePlayer::open(path, FramePlayer::Ending::loop);
        follow(looping_.get());
    }
    playing_ = playing;
    applyPlaying();
}

void MovieWidget::setPlayer(const std::shared_ptr<MoviePlayer>& player)
{
    if (player == player_ && !looping_) {
        return;
    }
    follow(nullptr);
    looping_.reset();
    path_.clear();
    player_ = player;
    const auto* qt = dynamic_cast<const QtMoviePlayer*>(player.get());
    follow(qt ? qt->movie() : nullptr);
}

void MovieWidget::applyPlaying()
{
    if (looping_) {
        looping_->setRunning(playing_ && isVisible());
    }
}

void MovieWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    applyPlaying();
}

void MovieWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    applyPlaying();
}

QSize MovieWidget::sizeHint() const
{
    return shown_ ? shown_->size() : QSize(0, 0);
}

QRectF MovieWidget::placed() const
{
    const QSizeF natural = shown_->size();
    const bool fills = looping_ == nullptr;
    const QSizeF drawn = natural.scaled(size(), fills ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
}

QRectF MovieWidget::mapped(const QRectF& whole, const QRect& part) const
{
    const QSize natural = shown_->size();
    const qreal sx = whole.width() / natural.width();
    const qreal sy = whole.height() / natural.height();
    return QRectF(
        whole.x() + part.x() * sx, whole.y() + part.y() * sy, part.width() * sx, part.height() * sy);
}

void MovieWidget::paintEvent(QPaintEvent*)
{
    if (!shown_ || shown_->size().isEmpty() || width() <= 0 || height() <= 0) {
        return;
    }
    const FramePlayer::Frame& frame = shown_->frame();
    if (frame.image.isNull()) {
        return;
    }
    const QSizeF natural = shown_->size();
    QRectF whole = placed();
    QPainter painter(this);
    painter.setClipRect(rect());
    const qreal ratio = painter.device()->devicePixelRatioF();
    const bool ownSize = std::abs(whole.width() * ratio - natural.width()) < 1
        && std::abs(whole.height() * ratio - natural.height()) < 1;
    if (ownSize) {
        // Drawn at its own size (a movie made for its frame): on whole device pixels, a plain copy, far
        // cheaper than resampling every frame for a fraction of a pixel.
        whole = QRectF(
            QPointF(std::round(whole.x() * ratio), std::round(whole.y() * ratio)) / ratio, natural / ratio);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    }
    painter.drawImage(mapped(whole, QRect(frame.offset, frame.image.size())), frame.image);
}

} // namespace nocturo::ui
