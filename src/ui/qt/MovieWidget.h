#pragma once

#include <memory>
#include <string>

#include <QPointer>
#include <QWidget>

#include "ui/Movie.h"
#include "ui/qt/QtMoviePlayer.h"

namespace nocturo::ui {

// Draws a movie with its alpha channel and never takes a click. Either it loops a movie file of its own
// (fitted to the widget, keeping its proportions), or it draws a one-shot player's movie (filling the
// widget, cropping what overflows). A looping movie runs only while it plays and the widget is shown,
// so a hidden or still movie costs no wakeups; a new frame redraws only the part of the widget where the
// old or the new frame draws something.
class MovieWidget : public QWidget {
public:
    explicit MovieWidget(QWidget* parent = nullptr);
    ~MovieWidget() override;

    // Loops `path`; a new path switches the movie, the same one only plays or pauses.
    void loop(const std::string& path, bool playing);
    void setPlayer(const std::shared_ptr<MoviePlayer>& player);

    // The movie drawn now, if any.
    FramePlayer* movie() const { return shown_.data(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void follow(FramePlayer* movie);
    void unfollow();
    void applyPlaying();
    // Where the whole movie is drawn in the widget.
    QRectF placed() const;
    // A rectangle of the movie, where it is drawn when the whole movie is drawn at `whole`.
    QRectF mapped(const QRectF& whole, const QRect& part) const;

    std::string path_;
    bool playing_ = false;
    std::unique_ptr<FramePlayer> looping_;
    std::shared_ptr<MoviePlayer> player_;
    QPointer<FramePlayer> shown_;
    int watching_ = 0;
    QMetaObject::Connection gone_;
};

} // namespace nocturo::ui
