#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "ui/Animation.h"
#include "ui/Movie.h"
#include "ui/qt/QtMoviePlayer.h"

namespace nocturo::platform {
class X11MovieLoop;
}

namespace nocturo::ui {

// Draws a movie with its alpha channel and never takes a click. Either it loops a movie file of its own
// (fitted to the widget, keeping its proportions), or it draws a one-shot player's movie (filling the
// widget, cropping what overflows). A looping movie runs only while it plays and the widget is shown,
// so a hidden or still movie costs no wakeups; a new frame redraws only the part of the widget where the
// old or the new frame draws something. On X11, once a loop's first pass is over and nothing else is
// drawn where it plays, the X server keeps its frames and plays them (see X11MovieLoop): the
// application then wakes about once a second for it instead of painting every frame.
class MovieWidget : public QWidget {
public:
    explicit MovieWidget(QWidget* parent = nullptr);
    ~MovieWidget() override;

    // Loops `path`; a new path switches the movie, the same one only plays or pauses.
    void loop(const std::string& path, bool playing);
    void setPlayer(const std::shared_ptr<MoviePlayer>& player);
    // Loops the image at `path` breathing (see ui::BreathingImage), or stands it at rest: the loop is
    // made for the widget's size and device pixel ratio, again when either changes.
    void breathe(const std::string& path, int depth, const Animation& breath, bool playing);

    // The movie drawn now, if any.
    FramePlayer* movie() const { return shown_.data(); }
    // Whether the X server plays the loop now, and what its copy of the frames takes there.
    bool onServer() const;
    // How many times the server's frame counter was timed for this loop.
    int serverPaceMeasures() const;
    qsizetype bytesOnServer() const;
    // The loop's frames kept at the size they are drawn, when that is not their own.
    int framesScaled() const;
    qsizetype bytesScaled() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow(FramePlayer* movie);
    void unfollow();
    void applyPlaying();
    // Makes the breathing image's loop for the present size and ratio, if it was made for others.
    void makeBreath();
    // Where the whole movie is drawn in the widget.
    QRectF placed() const;
    // A rectangle of the movie, where it is drawn when the whole movie is drawn at `whole`.
    QRectF mapped(const QRectF& whole, const QRect& part) const;
    // The loop's frame shown, smoothed to where `whole` draws it at `ratio`, made the first time it is
    // drawn there; its offset is in the widget's device pixels.
    const FramePlayer::Frame& scaledFrame(qreal ratio, const QRectF& whole);

    // Where the X server plays the loop: the movie's origin and the part of its reach shown, in the
    // window's pixels; the reach of the frames it shows (the loop's own, or those smoothed to the size
    // drawn, from that origin) and that size.
    struct ServerPlace {
        QPoint origin;
        QRect area;
        QRect reach;
        QRectF whole;
        qreal ratio = 1;
        bool operator==(const ServerPlace&) const = default;
    };
    // Whether the whole movie placed at `whole` is drawn at its own size at `ratio`.
    bool atOwnSize(qreal ratio, const QRectF& whole) const;
    // Whether the loop's frames as drawn now are all at hand at this size: where the movie's origin then
    // lies in the widget's device pixels, and the part of it they draw.
    bool drawnAtHand(qreal ratio, QPoint& origin, QRect& reach) const;
    // Those frames.
    const std::vector<FramePlayer::Frame>& drawnFrames(qreal ratio) const;
    // Whether the server holds the loop's frames as drawn at this size.
    bool serverHolds(qreal ratio, const QRectF& whole) const;
    // After a frame Qt drew: hands the loop to the server when it can show it exactly as Qt would.
    void considerServer();
    std::optional<ServerPlace> serverPlace();
    // Whether Qt's drawing of the window around the movie is the movie alone, as the server shows it.
    bool drawsOnlyTheMovie(const ServerPlace& place);
    // Qt drew where the server plays: it goes on only if its place is the same and still the movie's alone.
    void checkServer();
    // Qt draws the loop again, from the frame on screen.
    void leaveServer();
    void dropServer();
    // The server did not answer in time.
    void unanswered();
    // Each screen has its own frame counter, maybe at another rate: a loop follows its window's screen
    // and that screen's refresh rate, measuring the counter's pace again when either changes.
    void followScreen(QWindow* handle);
    void followRate(QScreen* screen);
    void repace();

    std::string path_;
    struct Breath {
        std::string path;
        int depth = 0;
        Animation animation;
        bool operator==(const Breath&) const = default;
    };
    std::optional<Breath> breath_;
    QSize breathSize_; // the widget's size and ratio its loop was made for
    qreal breathRatio_ = 0;
    std::unique_ptr<platform::X11MovieLoop> server_;
    bool serverRefused_ = false; // the display cannot
    QTimer refill_;
    ServerPlace serverPlace_;
    // The size the server's frames were made for.
    QRectF serverWhole_;
    qreal serverRatio_ = 0;
    std::optional<QPoint> lastOrigin_; // at the last frame Qt drew
    int rest_ = 0; // frames Qt draws before the server is tried again
    int unanswered_ = 0; // times in a row the server did not answer
    bool blank_ = false; // drawing the window without the movie
    bool checking_ = false;
    bool checkDue_ = false;
    bool playing_ = false;
    std::unique_ptr<FramePlayer> looping_;
    std::shared_ptr<MoviePlayer> player_;
    QPointer<FramePlayer> shown_;
    // A loop drawn at a size other than its own is smoothed once per frame and size, not at every frame:
    // its frames at the size drawn last (by frame number; null images until first drawn). They go while
    // the server plays its own copy: Qt makes each again as it draws it, which costs what smoothing
    // every frame did, and only until the server takes the loop back.
    struct Scaled {
        qreal ratio = 0;
        QRectF whole;
        std::vector<FramePlayer::Frame> frames;
    };
    Scaled scaled_;
    int watching_ = 0;
    QMetaObject::Connection gone_;
    QPointer<QWindow> screenOf_;
    QMetaObject::Connection screenChanged_;
    QMetaObject::Connection rateChanged_;
};

} // namespace nocturo::ui
