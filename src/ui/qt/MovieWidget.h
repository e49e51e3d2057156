#pragma once

#include <memory>
#include <string>

#include <QMovie>
#include <QPointer>
#include <QWidget>

#include "ui/Movie.h"

namespace nocturo::ui {

// Draws a movie with its alpha channel and never takes a click. Either it loops a movie file of its own
// (fitted to the widget, keeping its proportions), or it draws a one-shot player's movie (filling the
// widget, cropping what overflows). A looping movie runs only while it plays and the widget is shown,
// so a hidden or still movie costs no wakeups.
class MovieWidget : public QWidget {
public:
    explicit MovieWidget(QWidget* parent = nullptr);
    ~MovieWidget() override;

    // Loops `path`; a new path switches the movie, the same one only plays or pauses.
    void loop(const std::string& path, bool playing);
    void setPlayer(const std::shared_ptr<MoviePlayer>& player);

    // The movie drawn now, if any.
    QMovie* movie() const { return shown_.data(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void follow(QMovie* movie);
    void applyPlaying();

    std::string path_;
    bool playing_ = false;
    std::unique_ptr<QMovie> looping_;
    std::shared_ptr<MoviePlayer> player_;
    QPointer<QMovie> shown_;
    QMetaObject::Connection frames_;
    QMetaObject::Connection gone_;
};

} // namespace nocturo::ui
