#include "ui/qt/QtMoviePlayer.h"

#include "ui/qt/QtStyle.h"

namespace nocturo::ui {

std::unique_ptr<QMovie> openMovie(const std::string& path)
{
    auto movie = std::make_unique<QMovie>(toQString(path));
    if (!movie->isValid() || !movie->jumpToFrame(0) || movie->currentImage().isNull()) {
        return nullptr;
    }
    return movie;
}

QtMoviePlayer::QtMoviePlayer(const std::string& path)
    : movie_(openMovie(path))
{
    status_ = movie_ ? Status::ready : Status::failed;
    if (!movie_) {
        return;
    }
    // Once through, then it holds its last frame, whatever loop count the file asks for.
    QMovie* movie = movie_.get();
    QObject::connect(movie, &QMovie::frameChanged, movie, [movie](int frame) {
        if (frame + 1 >= movie->frameCount()) {
            movie->setPaused(true);
        }
    });
}

QtMoviePlayer::~QtMoviePlayer() = default;

void QtMoviePlayer::play()
{
    if (!movie_) {
        return;
    }
    if (movie_->state() == QMovie::Paused) {
        // Paused on its last frame, it has played.
        if (movie_->currentFrameNumber() + 1 < movie_->frameCount()) {
            movie_->setPaused(false);
        }
    } else if (movie_->state() == QMovie::NotRunning) {
        movie_->start();
    }
}

void QtMoviePlayer::pause()
{
    if (movie_ && movie_->state() == QMovie::Running) {
        movie_->setPaused(true);
    }
}

void QtMoviePlayer::close()
{
    movie_.reset();
}

} // namespace nocturo::ui
