#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QImageReader>
#include <QObject>
#include <QTimer>

#include "ui/Movie.h"

namespace nocturo::ui {

// A movie file (animated WebP keeps its alpha channel) played frame by frame from one single-shot timer
// set to each frame's own delay. Frames are decoded in order on this thread as they are first needed,
// kept premultiplied and cut to the rectangle where something is drawn. A looping movie keeps every
// frame it decoded, so its later passes decode nothing; a movie played once keeps only the frame shown.
class FramePlayer final : public QObject {
public:
    enum class Ending { loop, hold };

    struct Frame {
        QImage image; // premultiplied; null when nothing of the frame is drawn
        QPoint offset; // of `image` within the movie
        int delay = 0; // milliseconds it stays on screen
    };

    // Decodes the first frame at once; none when the file is not a movie Qt can read.
    static std::unique_ptr<FramePlayer> open(const std::string& path, Ending ending);
    // A loop made in memory, whole from the start: frames of `picture` (premultiplied; the movie's size),
    // each moved by its shift (whole pixels) and shown for its delay. The picture is cut to where it
    // draws once, and every frame shares it. None with fewer than two frames.
    struct Shown {
        QPoint shift;
        int delay = 0;
    };
    static std::unique_ptr<FramePlayer> made(const QImage& picture, const std::vector<Shown>& order);
    ~FramePlayer() override;

    const std::string& path() const { return path_; }
    QSize size() const { return size_; }
    const Frame& frame() const { return kept_[shown_]; }
    int frameNumber() const { return number_; }
    // The frames decoded so far, and those kept: a loop keeps its whole movie, a held movie one frame.
    int framesDecoded() const { return decoded_; }
    int framesKept() const { return static_cast<int>(kept_.size()); }
    qsizetype bytesKept() const;
    // A held movie stands on its last frame for good.
    bool atEnd() const { return ended_; }
    // Whether a frame is due: only while it runs and has a next frame.
    bool timerRunning() const { return timer_.isActive(); }
    int timerInterval() const { return timer_.interval(); }

    // Every frame of a loop is at hand (its first pass is over), in order.
    bool whole() const { return ending_ == Ending::loop && !reader_ && kept_.size() > 1; }
    const std::vector<Frame>& frames() const;
    // The part of the movie any frame decoded so far draws.
    QRect reach() const { return reach_; }
    // Stands on frame `number` of a whole loop (shown meanwhile by someone else).
    void seek(int number);
    // While someone else shows a whole loop decoded from a file (the X server), its frames but the one
    // shown are kept compressed, a few at a time: about a tenth of the memory, and a frame shown again
    // (or asked for) is uncompressed in about a millisecond, where decoding the file again up to it
    // would stall. Running again ends it.
    void letGo();
    int framesPacked() const;

    // Runs or stops the movie where it stands; an ended movie stays still.
    void setRunning(bool running);
    bool running() const { return running_; }

    // Called with the movie's rectangle that changed (the old frame's and the new one's drawn parts)
    // whenever the frame shown changes; the token ends the call.
    int watch(std::function<void(const QRect&)> changed);
    void unwatch(int token);

private:
    FramePlayer(const std::string& path, Ending ending);
    bool decodeNext();
    void advance();
    void arm();
    void packSome();
    // Makes frame `index` an image again, if it was packed.
    void unpack(std::size_t index) const;

    std::string path_;
    Ending ending_;
    std::unique_ptr<QImageReader> reader_; // until the last frame is decoded
    QSize size_;
    mutable std::vector<Frame> kept_;
    // A frame's pixels compressed, and its image's size; kept once made.
    struct Packed {
        QByteArray bytes;
        QSize size;
    };
    std::vector<Packed> packed_;
    QRect reach_;
    QTimer packing_;
    std::size_t shown_ = 0;
    int number_ = 0;
    int decoded_ = 0;
    bool running_ = false;
    bool ended_ = false;
    QTimer timer_;
    std::vector<std::pair<int, std::function<void(const QRect&)>>> watchers_;
    int nextToken_ = 0;
};

// A one-shot movie. Opening decodes the first frame at once, so the player is ready or failed when
// made; it plays once, muted, and stops on its last frame. Its timer runs only while it plays.
class QtMoviePlayer final : public MoviePlayer {
public:
    explicit QtMoviePlayer(const std::string& path);
    ~QtMoviePlayer() override;

    Status status() const override { return status_; }
    void play() override;
    void pause() override;
    void close() override;

    // The movie being drawn; none once closed or when it failed.
    FramePlayer* movie() const { return movie_.get(); }

private:
    std::unique_ptr<FramePlayer> movie_;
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

} // namespace nocturo::ui
