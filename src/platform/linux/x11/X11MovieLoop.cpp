#include "platform/linux/x11/X11MovieLoop.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <poll.h>

#include <QtEndian>

#include <xcb/present.h>
#include <xcb/shape.h>

#include "platform/linux/x11/X11.h"

namespace nocturo::platform {

namespace {

// How far ahead frames are queued, and how long before the queue runs dry more are sent.
constexpr std::int64_t aheadMs = 1500;
constexpr std::int64_t refillBeforeMs = 500;
// The longest wait for the server's frame counter (a screen that is off still counts, by a timer).
constexpr int counterWaitMs = 250;

using Clock = std::chrono::steady_clock;

// Whether `visual` of the screens of `setup` lays pixels out as QImage's premultiplied ARGB does, at
// depth 32.
bool argbVisual(const xcb_setup_t* setup, xcb_visualid_t visual)
{
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || Q_BYTE_ORDER != Q_LITTLE_ENDIAN) {
        return false;
    }
    bool packed = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        packed |= f.data->depth == 32 && f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
    }
    if (!packed) {
        return false;
    }
    for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s)) {
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d)) {
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
                if (v.data->visual_id == visual) {
                    return d.data->depth == 32 && v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR
                        && v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00
                        && v.data->blue_mask == 0xff;
                }
            }
        }
    }
    return false;
}

// Whether the server has handled everything asked so far without an error.
bool settled(xcb_connection_t* connection)
{
    const auto reply
        = x11Reply(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    bool failed = !reply;
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection)) {
        failed |= event->response_type == 0;
        std::free(event);
    }
    return !failed && !xcb_connection_has_error(connection);
}

bool serverPlaysLoops = true;

} // namespace

void X11MovieLoop::setServerPlays(bool plays)
{
    serverPlaysLoops = plays;
}

bool X11MovieLoop::serverPlays()
{
    return serverPlaysLoops;
}

std::unique_ptr<X11MovieLoop> X11MovieLoop::make(xcb_window_t parent, const std::vector<Frame>& frames)
{
    if (frames.size() < 2 || !serverPlaysLoops || !x11Connection()) {
        return nullptr;
    }
    std::unique_ptr<X11MovieLoop> loop(new X11MovieLoop());
    // The application's display.
    loop->connection_ = xcb_connect(nullptr, nullptr);
    xcb_connection_t* c = loop->connection_;
    if (xcb_connection_has_error(c)) {
        return nullptr;
    }
    const auto* present = xcb_get_extension_data(c, &xcb_present_id);
    const auto* shape = xcb_get_extension_data(c, &xcb_shape_id);
    if (!present || !present->present || !shape || !shape->present) {
        return nullptr;
    }
    const auto version
        = x11Reply(xcb_present_query_version_reply(c, xcb_present_query_version(c, 1, 0), nullptr));
    const auto attributes
        = x11Reply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, parent), nullptr));
    const auto geometry = x11Reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, parent), nullptr));
    if (!version || !attributes || !geometry || geometry->depth != 32
        || !argbVisual(xcb_get_setup(c), attributes->visual)) {
        return nullptr;
    }
    loop->visual_ = attributes->visual;
    loop->colormap_ = attributes->colormap;
    for (const Frame& frame : frames) {
        if (!frame.image.isNull()) {
            loop->reach_ |= QRect(frame.offset, frame.image.size());
        }
    }
    if (loop->reach_.isEmpty()) {
        return nullptr;
    }
    // Frames that show one picture (one image shared, not two equal ones) at different places share its
    // pixmap: the picture with room around it, so that placed for any of those frames it still covers
    // the whole reach, clear where the picture is not. Each other frame has a pixmap the reach's size.
    struct Picture {
        const QImage* image;
        QPoint least; // of the frames' places in the reach
        QPoint most;
    };
    std::vector<Picture> pictures;
    for (const Frame& frame : frames) {
        const QPoint at = frame.image.isNull() ? QPoint() : frame.offset - loop->reach_.topLeft();
        const auto same = std::find_if(pictures.begin(), pictures.end(),
            [&](const Picture& picture) { return picture.image->cacheKey() == frame.image.cacheKey(); });
        const auto index = std::size_t(same - pictures.begin());
        if (same == pictures.end()) {
            pictures.push_back({ &frame.image, at, at });
        } else {
            same->least = QPoint(std::min(same->least.x(), at.x()), std::min(same->least.y(), at.y()));
            same->most = QPoint(std::max(same->most.x(), at.x()), std::max(same->most.y(), at.y()));
        }
        loop->frames_.push_back({ index, at, std::max(frame.delay, 1) });
    }
    for (Shown& shown : loop->frames_) {
        // The picture lies at its farthest place in the pixmap, so the pixmap goes up and left of the reach.
        shown.at -= pictures[shown.pixmap].most;
    }
    // One request carries at most this many bytes of pixels.
    const std::size_t most = std::size_t(xcb_get_maximum_request_length(c)) * 4 - 64;
    loop->gc_ = xcb_generate_id(c);
    for (const Picture& picture : pictures) {
        const QSize size = loop->reach_.size()
            + QSize(picture.most.x() - picture.least.x(), picture.most.y() - picture.least.y());
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, 32, pixmap, parent, std::uint16_t(size.width()), std::uint16_t(size.height()));
        if (loop->pixmaps_.empty()) {
            const std::uint32_t values[] = { 0, 0 }; // transparent; no exposure events back
            xcb_create_gc(c, loop->gc_, pixmap, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
        }
        loop->pixmaps_.push_back(pixmap);
        loop->bytes_ += qsizetype(size.width()) * size.height() * 4;
        const xcb_rectangle_t all { 0, 0, std::uint16_t(size.width()), std::uint16_t(size.height()) };
        xcb_poly_fill_rectangle(c, pixmap, loop->gc_, 1, &all);
        const QImage& image = *picture.image;
        if (image.isNull()) {
            continue;
        }
        const QPoint at = picture.most;
        const std::size_t row = std::size_t(image.width()) * 4;
        const int rows = int(std::max<std::size_t>(1, most / row));
        for (int y = 0; y < image.height(); y += rows) {
            const int count = std::min(rows, image.height() - y);
            QByteArray strip;
            strip.reserve(qsizetype(row) * count);
            for (int r = y; r < y + count; ++r) {
                strip.append(reinterpret_cast<const char*>(image.constScanLine(r)), qsizetype(row));
            }
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, loop->gc_, std::uint16_t(image.width()),
                std::uint16_t(count), std::int16_t(at.x()), std::int16_t(at.y() + y), 0, 32,
                std::uint32_t(strip.size()), reinterpret_cast<const std::uint8_t*>(strip.constData()));
        }
    }
    loop->specialId_ = xcb_generate_id(c);
    loop->special_ = xcb_register_for_special_xge(c, &xcb_present_id, loop->specialId_, nullptr);
    if (!loop->special_ || !settled(c)) {
        return nullptr;
    }
    return loop;
}

X11MovieLoop::~X11MovieLoop()
{
    if (!connection_) {
        return;
    }
    stop();
    for (const xcb_pixmap_t pixmap : pixmaps_) {
        xcb_free_pixmap(connection_, pixmap);
    }
    if (special_) {
        xcb_unregister_for_special_event(connection_, special_);
    }
    // Closing the connection frees on the server whatever it made.
    xcb_disconnect(connection_);
}

qsizetype X11MovieLoop::bytesOnServer() const
{
    return bytes_;
}

bool X11MovieLoop::counter(std::uint64_t target, std::uint64_t& msc, std::uint64_t& ust)
{
    xcb_connection_t* c = connection_;
    // Selected only while waiting for this answer, so the frames shown send nothing back.
    xcb_present_select_input(c, specialId_, child_, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
    const std::uint32_t serial = ++serial_;
    xcb_present_notify_msc(c, child_, serial, target, 0, 0);
    xcb_flush(c);
    const bool answered = waitCounter(serial, msc, ust);
    xcb_present_select_input(c, specialId_, child_, 0);
    return answered;
}

bool X11MovieLoop::waitCounter(std::uint32_t serial, std::uint64_t& msc, std::uint64_t& ust)
{
    xcb_connection_t* c = connection_;
    const auto deadline = Clock::now() + std::chrono::milliseconds(counterWaitMs);
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_special_event(c, special_)) {
            const auto* done = reinterpret_cast<const xcb_present_complete_notify_event_t*>(event);
            const bool answer = done->event_type == XCB_PRESENT_COMPLETE_NOTIFY && done->serial == serial
                && done->kind == XCB_PRESENT_COMPLETE_KIND_NOTIFY_MSC;
            if (answer) {
                msc = done->msc;
                ust = done->ust;
            }
            std::free(event);
            if (answer) {
                return true;
            }
        }
        // Errors (a window gone with its parent) are only dropped.
        while (xcb_generic_event_t* event = xcb_poll_for_queued_event(c)) {
            std::free(event);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (xcb_connection_has_error(c) || left.count() <= 0) {
            return false;
        }
        pollfd readable { xcb_get_file_descriptor(c), POLLIN, 0 };
        poll(&readable, 1, int(left.count()));
    }
}

double X11MovieLoop::measurePace(const Counter& counter, std::uint64_t& msc)
{
    std::uint64_t ust = 0;
    std::uint64_t nextMsc = 0;
    std::uint64_t nextUst = 0;
    // A counter without a screen counts by a timer and answers a count already passed with the time it
    // was asked and the count that time falls in: two answers a moment apart can lie on either side of
    // a count, which made one count last a few microseconds and the loop crawl. Two counts on, the
    // span between the answers is at least a whole count.
    if (!counter(0, msc, ust) || !counter(msc + 2, nextMsc, nextUst) || nextMsc <= msc || nextUst <= ust) {
        return 0;
    }
    const double period = double(nextUst - ust) / double(nextMsc - msc);
    msc = nextMsc;
    return period;
}

std::uint64_t X11MovieLoop::countAt(std::int64_t ms) const
{
    return baseMsc_ + std::uint64_t(std::llround(double(ms) * 1000 / period_));
}

void X11MovieLoop::present(int frame, std::uint64_t msc)
{
    const Shown& shown = frames_[std::size_t(frame)];
    const QPoint at = drawAt_ + shown.at;
    xcb_present_pixmap(connection_, child_, pixmaps_[shown.pixmap], ++serial_, 0, 0, std::int16_t(at.x()),
        std::int16_t(at.y()), 0, 0, 0, XCB_PRESENT_OPTION_COPY, msc, 0, 0, 0, nullptr);
}

int X11MovieLoop::start(xcb_window_t parent, QRect area, QPoint origin, int shown)
{
    stop();
    if (area.isEmpty()) {
        return -1;
    }
    xcb_connection_t* c = connection_;
    child_ = xcb_generate_id(c);
    // No background of its own: until its first frame it shows what the window had there.
    const std::uint32_t values[] = { XCB_BACK_PIXMAP_NONE, 0, colormap_ };
    xcb_create_window(c, 32, child_, parent, std::int16_t(area.x()), std::int16_t(area.y()),
        std::uint16_t(area.width()), std::uint16_t(area.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual_,
        XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP, values);
    // Clicks go through it to the window beneath.
    xcb_shape_rectangles(
        c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, child_, 0, 0, 0, nullptr);
    xcb_map_window(c, child_);
    drawAt_ = origin + reach_.topLeft() - area.topLeft();
    std::uint64_t msc = 0;
    std::uint64_t ust = 0;
    bool answered = false;
    if (period_ <= 0) {
        period_ = measurePace([this](std::uint64_t target, std::uint64_t& count,
                                  std::uint64_t& time) { return counter(target, count, time); },
            msc);
        answered = period_ > 0;
        paceMeasures_ += answered ? 1 : 0;
    } else {
        answered = counter(0, msc, ust);
    }
    if (!answered) {
        stop();
        return -1;
    }
    baseMsc_ = msc + 1;
    started_ = Clock::now() + std::chrono::microseconds(std::llround(period_));
    queuedUntil_ = 0;
    queued_.clear();
    queued_.emplace_back(-1, shown); // what the window shows until the first count
    next_ = (shown + 1) % int(frames_.size());
    return queue();
}

int X11MovieLoop::queue()
{
    if (!child_) {
        return -1;
    }
    std::uint64_t msc = 0;
    std::uint64_t ust = 0;
    if (!counter(0, msc, ust)) {
        stop();
        return -1;
    }
    // Late (the application was busy): frames whose count has passed would all show at once, so the
    // rest of the schedule moves on.
    if (countAt(queuedUntil_) <= msc) {
        const std::uint64_t behind = msc + 1 - countAt(queuedUntil_);
        baseMsc_ += behind;
        started_ += std::chrono::microseconds(std::llround(double(behind) * period_));
    }
    const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_).count();
    while (queued_.size() > 1 && queued_[1].first <= nowMs) {
        queued_.pop_front();
    }
    const std::uint64_t until = msc + std::uint64_t(double(aheadMs) * 1000 / period_);
    while (countAt(queuedUntil_) <= until) {
        present(next_, countAt(queuedUntil_));
        queued_.emplace_back(queuedUntil_, next_);
        queuedUntil_ += frames_[std::size_t(next_)].delay;
        next_ = (next_ + 1) % int(frames_.size());
    }
    xcb_flush(connection_);
    const double left = double(countAt(queuedUntil_) - msc) * period_ / 1000;
    return std::max(50, int(left) - int(refillBeforeMs));
}

int X11MovieLoop::frameNow() const
{
    if (queued_.empty()) {
        return next_;
    }
    const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_).count();
    int frame = queued_.front().second;
    for (const auto& [at, number] : queued_) {
        if (at > nowMs) {
            break;
        }
        frame = number;
    }
    return frame;
}

void X11MovieLoop::stop()
{
    if (!child_) {
        return;
    }
    // What is queued for the window goes with it.
    xcb_destroy_window(connection_, child_);
    xcb_flush(connection_);
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) {
        std::free(event);
    }
    child_ = XCB_NONE;
    queued_.clear();
}

} // namespace nocturo::platform
