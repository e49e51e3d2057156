#include "ui/qt/MovieWidget.h"

#include <cmath>

#include <QPainter>

#include "ui/qt/QtMoviePlayer.h"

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
    QObject::disconnect(frames_);
    QObject::disconnect(gone_);
}

void MovieWidget::follow(QMovie* movie)
{
    QObject::disconnect(frames_);
    QObject::disconnect(gone_);
    shown_ = movie;
    if (movie) {
        frames_ = QObject::connect(movie, &QMovie::frameChanged, this, [this] { update(); });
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
        looping_ = openMovie(path);
        if (looping_) {
            // Endless, whatever loop count the file asks for.
            QMovie* movie = looping_.get();
            QObject::connect(movie, &QMovie::finished, movie, [movie] { movie->start(); });
        }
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
    looping_.reset();
    path_.clear();
    player_ = player;
    const auto* qt = dynamic_cast<const QtMoviePlayer*>(player.get());
    follow(qt ? qt->movie() : nullptr);
}

void MovieWidget::applyPlaying()
{
    if (!looping_) {
        return;
    }
    const bool run = playing_ && isVisible();
    switch (looping_->state()) {
    case QMovie::NotRunning:
        if (run) {
            looping_->start();
        }
        break;
    case QMovie::Paused:
        if (run) {
            looping_->setPaused(false);
        }
        break;
    case QMovie::Running:
        if (!run) {
            looping_->setPaused(true);
        }
        break;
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
    return shown_ ? shown_->currentImage().size() : QSize(0, 0);
}

void MovieWidget::paintEvent(QPaintEvent*)
{
    if (!shown_) {
        return;
    }
    const QImage frame = shown_->currentImage();
    if (frame.isNull() || width() <= 0 || height() <= 0) {
        return;
    }
    const QSizeF natural = frame.size();
    const bool fills = looping_ == nullptr;
    const QSizeF drawn = natural.scaled(size(), fills ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
    QPainter painter(this);
    painter.setClipRect(rect());
    const qreal ratio = painter.device()->devicePixelRatioF();
    if (std::abs(drawn.width() * ratio - natural.width()) < 1 && std::abs(drawn.height() * ratio - natural.height()) < 1) {
        // Drawn at its own size (a movie made for its frame): a plain copy, far cheaper than resampling
        // every frame for a fraction of a pixel.
        painter.drawImage(target.topLeft().toPoint(), frame);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, frame);
}

} // namespace nocturo::ui
