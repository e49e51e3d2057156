#pragma once

#include <memory>
#include <string>

#include <QMovie>

#include "ui/Movie.h"

namespace nocturo::ui {

// A one-shot movie decoded by Qt's image plugins (animated WebP keeps its alpha channel). Opening
// decodes the first frame at once, so the player is ready or failed when made; it plays once, muted,
// and stops on its last frame. Its timer runs only while it plays.
class QtMoviePlayer final : public MoviePlayer {
public:
    explicit QtMoviePlayer(const std::string& path);
    ~QtMoviePlayer() override;

    Status status() const override { return status_; }
    void play() override;
    void pause() override;
    void close() override;

    // The movie being drawn; none once closed or when it failed.
    QMovie* movie() const { return movie_.get(); }

private:
    std::unique_ptr<QMovie> movie_;
    Status status_ = Status::loading;
};

// Makes Qt movie players.
class QtMovies final : public Movies {
public:
    std::shared_ptr<MoviePlayer> oneShot(const std::string& path) override
    {
        return std::make_shared<QtMoviePlayer>(path);
    }
};

// Opens a movie file with its first frame decoded; none when the file is not a movie Qt can read.
std::unique_ptr<QMovie> openMovie(const std::string& path);

} // namespace nocturo::ui
