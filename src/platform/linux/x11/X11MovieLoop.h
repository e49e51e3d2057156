#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QRect>

#include <xcb/xcb.h>

namespace nocturo::platform {

// A looping movie kept on the X server and played there: every picture is uploaded once as a pixmap
// (frames that show one picture at different places share it), and the server's own frame counter
// shows them in turn, a second or so queued at a time, in a child window of the movie's window that
// takes no input. The client wakes about once a second to queue more, instead of painting and
// flushing every frame itself. The child window replaces the pixels
// beneath it, so it may only stand where nothing else is drawn: its owner checks that.
class X11MovieLoop {
public:
    struct Frame {
        QImage image; // premultiplied ARGB; null when nothing of the frame is drawn
        QPoint offset; // of `image` within the movie
        int delay = 0; // milliseconds
    };

    // Uploads `frames` for windows like `parent`. None when the display cannot: not X11 (Xwayland
    // neither), no frame counter to time them by, or a window whose pixels are not 32-bit premultiplied
    // ARGB.
    static std::unique_ptr<X11MovieLoop> make(xcb_window_t parent, const std::vector<Frame>& frames);
    // Whether the X server may play loops at all, decided once at start from the session: not where X
    // is Xwayland, whose frames the Wayland compositor times (a loop queued on a child window did not
    // reach the screen there).
    // Benchmarks turn it off too, to compare with Qt drawing every frame.
    static void setServerPlays(bool plays);
    static bool serverPlays();
    ~X11MovieLoop();
    X11MovieLoop(const X11MovieLoop&) = delete;
    X11MovieLoop& operator=(const X11MovieLoop&) = delete;

    // The part of the movie any frame draws: what a shown frame replaces.
    QRect reach() const { return reach_; }
    qsizetype bytesOnServer() const;

    // Plays the loop on from frame `shown` (the frame the window shows now), over `area` of `parent`
    // (its pixels), the movie's origin at `origin` there. Answers as `queue` does.
    int start(xcb_window_t parent, QRect area, QPoint origin, int shown);
    // Queues frames a while ahead: the milliseconds until it wants to be called again, or -1 when the
    // server no longer answers (then it has stopped).
    int queue();
    // The frame on screen now, about.
    int frameNow() const;
    // Ends the showing: the window beneath shows again; what was queued is dropped with the child.
    void stop();
    bool showing() const { return child_ != XCB_NONE; }
    // The counter's pace is measured again at the next start: the window went to a screen that may
    // refresh at another rate (each screen has its own counter).
    void forgetPace() { period_ = 0; }
    // How many times the counter's pace was measured.
    int paceMeasures() const { return paceMeasures_; }

    // Answers the counter's count at or after `target` (0: now) and its time in microseconds; false when
    // the counter did not answer.
    using Counter = std::function<bool(std::uint64_t target, std::uint64_t& msc, std::uint64_t& ust)>;
    // The counter's pace (microseconds a count) from its answers, or 0 when it did not answer; `msc` is
    // its last count then.
    static double measurePace(const Counter& counter, std::uint64_t& msc);

private:
    X11MovieLoop() = default;
    // The server's frame counter and its time (microseconds) now; false when it did not answer.
    bool counter(std::uint64_t target, std::uint64_t& msc, std::uint64_t& ust);
    bool waitCounter(std::uint32_t serial, std::uint64_t& msc, std::uint64_t& ust);
    void present(int frame, std::uint64_t msc);
    std::uint64_t countAt(std::int64_t ms) const;

    xcb_connection_t* connection_ = nullptr; // its own: nothing it asks comes back to the application's
    xcb_special_event_t* special_ = nullptr; // the counter's answers
    std::uint32_t specialId_ = 0;
    xcb_gcontext_t gc_ = 0;
    xcb_visualid_t visual_ = 0;
    xcb_colormap_t colormap_ = 0;
    std::vector<xcb_pixmap_t> pixmaps_;
    // Each frame: its picture's pixmap, where that pixmap goes from the reach's corner, how long it shows.
    struct Shown {
        std::size_t pixmap = 0;
        QPoint at;
        int delay = 0;
    };
    std::vector<Shown> frames_;
    QRect reach_;
    qsizetype bytes_ = 0;
    std::uint32_t serial_ = 0;

    xcb_window_t child_ = XCB_NONE;
    QPoint drawAt_; // where a pixmap goes in the child window
    double period_ = 0; // microseconds between two counts of the server's frame counter
    int paceMeasures_ = 0;
    std::uint64_t baseMsc_ = 0; // the count at the showing's start
    std::int64_t queuedUntil_ = 0; // milliseconds from the start where the next frame queued goes
    int next_ = 0; // the next frame to queue
    std::chrono::steady_clock::time_point started_;
    // The frames queued, with the milliseconds from the start they are shown at.
    std::deque<std::pair<std::int64_t, int>> queued_;
};

} // namespace nocturo::platform
