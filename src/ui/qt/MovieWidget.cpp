#include "ui/qt/MovieWidget.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "platform/linux/x11/X11.h"
#include "platform/linux/x11/X11MovieLoop.h"
#include "ui/qt/Widgets.h"

namespace nocturo::ui {

namespace {

// Frames Qt draws after the server could not take the loop, before it is asked again.
constexpr int restFrames = 15;

// The part of the movie any of its frames draws.
QRect reachOf(const std::vector<FramePlayer::Frame>& frames)
{
    QRect reach;
    for (const FramePlayer::Frame& frame : frames) {
        if (!frame.image.isNull()) {
            reach |= QRect(frame.offset, frame.image.size());
        }
    }
    return reach;
}

// One breath there and back: the value an offset moved by `depth` points with `breath` (reversing, as the
// animator moves it) is drawn at, rounded to whole points, 0, 1, ..., depth, ..., 1, 0, and how long
// (milliseconds) each is drawn, so the loop changes picture when the animated offset would.
std::vector<std::pair<int, int>> breathValues(int depth, const Animation& breath)
{
    const double length = breath.playLength();
    const Animation there = breath.repeatingForever(true);
    const auto drawnAt = [&](double t) { return static_cast<int>(std::round(depth * there.progress(t))); };
    // The first moment in [from, to] the drawn value passes `value` (the value changes monotonically there).
    const auto turn = [&](double from, double to, const auto& passed) {
        for (int i = 0; i < 64; ++i) {
            const double mid = (from + to) / 2;
            (passed(drawnAt(mid)) ? to : from) = mid;
        }
        return to;
    };
    std::vector<int> values { 0 };
    std::vector<double> starts { 0 };
    for (int k = 1; k <= depth; ++k) {
        values.push_back(k);
        starts.push_back(turn(0, length, [k](int v) { return v >= k; }));
    }
    for (int k = depth - 1; k >= 0; --k) {
        values.push_back(k);
        starts.push_back(turn(length, 2 * length, [k](int v) { return v <= k; }));
    }
    starts.push_back(2 * length);
    std::vector<std::pair<int, int>> shown;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Rounded where each starts, so the loop keeps the breath's period exactly.
        const auto ms = [&](std::size_t j) { return static_cast<int>(std::lround(starts[j] * 1000)); };
        shown.emplace_back(values[i], ms(i + 1) - ms(i));
    }
    return shown;
}

} // namespace

MovieWidget::MovieWidget(QWidget* parent)
    : QWidget(parent)
{
    // Clicks go to whatever lies around the movie (the mascot's button).
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    refill_.setSingleShot(true);
    QObject::connect(&refill_, &QTimer::timeout, this, [this] {
        const int next = server_ ? server_->queue() : -1;
        if (next < 0) {
            leaveServer();
            unanswered();
        } else {
            unanswered_ = 0;
            refill_.start(next);
        }
    });
}

MovieWidget::~MovieWidget()
{
    refill_.stop();
    server_.reset();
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
    scaled_ = {};
    shown_ = movie;
    if (movie) {
        watching_ = movie->watch([this](const QRect& changed) {
            // A pixel around it for smoothing.
            update(mapped(placed(), changed).toAlignedRect().adjusted(-1, -1, 1, 1));
            considerServer();
        });
        gone_ = QObject::connect(movie, &QObject::destroyed, this, [this] { update(); });
    }
    updateGeometry();
    update();
}

void MovieWidget::loop(const std::string& path, bool playing)
{
    const bool wasShowingPlayer = player_ != nullptr || breath_;
    player_.reset();
    breath_.reset();
    if (path != path_ || wasShowingPlayer) {
        dropServer();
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
    dropServer();
    looping_.reset();
    path_.clear();
    breath_.reset();
    player_ = player;
    const auto* qt = dynamic_cast<const QtMoviePlayer*>(player.get());
    follow(qt ? qt->movie() : nullptr);
}

void MovieWidget::breathe(const std::string& path, int depth, const Animation& breath, bool playing)
{
    const Breath wanted { path, depth, breath };
    if (breath_ != wanted) {
        player_.reset();
        path_.clear();
        dropServer();
        follow(nullptr);
        looping_.reset();
        breath_ = wanted;
        breathSize_ = {};
    }
    playing_ = playing;
    makeBreath();
    applyPlaying();
}

void MovieWidget::makeBreath()
{
    const qreal ratio = devicePixelRatioF();
    if (!breath_ || (looping_ && breathSize_ == size() && breathRatio_ == ratio)) {
        return;
    }
    breathSize_ = size();
    breathRatio_ = ratio;
    const int depth = breath_->depth;
    if (height() <= depth || width() <= 0) {
        return;
    }
    // The still drawn once, exactly as an image view of this width fitted above the breath draws it.
    ImageWidget still;
    still.setSource(breath_->path);
    still.setMode(true, ContentMode::fit, Interpolation::smooth);
    still.resize(width(), height() - depth);
    QImage picture(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    still.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    picture.setDevicePixelRatio(1);
    std::vector<FramePlayer::Shown> order;
    // Each value moves it down by whole points, so by whole device pixels.
    for (const auto& [value, delay] : breathValues(depth, breath_->animation)) {
        order.push_back({ QPoint(0, static_cast<int>(std::lround(value * ratio))), delay });
    }
    const int number = looping_ ? looping_->frameNumber() : 0;
    dropServer();
    follow(nullptr);
    looping_ = FramePlayer::made(picture, order);
    if (looping_) {
        looping_->seek(number);
    }
    follow(looping_.get());
    applyPlaying();
}

void MovieWidget::applyPlaying()
{
    const bool running = playing_ && isVisible();
    if (!running) {
        leaveServer();
    }
    if (looping_) {
        looping_->setRunning(running && !onServer());
    }
}

bool MovieWidget::onServer() const
{
    return server_ && server_->showing();
}

int MovieWidget::serverPaceMeasures() const
{
    return server_ ? server_->paceMeasures() : 0;
}

qsizetype MovieWidget::bytesOnServer() const
{
    return server_ ? server_->bytesOnServer() : 0;
}

int MovieWidget::framesScaled() const
{
    return static_cast<int>(std::count_if(scaled_.frames.begin(), scaled_.frames.end(),
        [](const FramePlayer::Frame& frame) { return frame.delay > 0; }));
}

qsizetype MovieWidget::bytesScaled() const
{
    qsizetype bytes = 0;
    for (const FramePlayer::Frame& frame : scaled_.frames) {
        bytes += frame.image.sizeInBytes();
    }
    return bytes;
}

void MovieWidget::considerServer()
{
    if (!platform::X11MovieLoop::serverPlays() || onServer() || serverRefused_ || !looping_
        || !looping_->whole() || !playing_ || !isVisible()) {
        return;
    }
    if (!platform::x11Connection()) {
        serverRefused_ = true;
        return;
    }
    if (rest_ > 0) {
        --rest_;
        return;
    }
    const auto place = serverPlace();
    // Only where the movie stood still since the last frame: a moving movie is Qt's to draw.
    const bool settled = place && lastOrigin_ == place->origin;
    lastOrigin_ = place ? std::optional<QPoint>(place->origin) : std::nullopt;
    if (!settled) {
        return;
    }
    if (!drawsOnlyTheMovie(*place)) {
        rest_ = restFrames;
        return;
    }
    if (!serverHolds(place->ratio, place->whole)) {
        // Made for another size (or not yet): every frame uploaded once.
        server_.reset();
        std::vector<platform::X11MovieLoop::Frame> frames;
        for (const FramePlayer::Frame& frame : drawnFrames(place->ratio)) {
            frames.push_back({ frame.image, frame.offset, frame.delay });
        }
        server_ = platform::X11MovieLoop::make(static_cast<xcb_window_t>(window()->winId()), frames);
        if (!server_) {
            serverRefused_ = true;
            return;
        }
        serverWhole_ = place->whole;
        serverRatio_ = place->ratio;
    }
    followScreen(window()->windowHandle());
    const int next = server_->start(
        static_cast<xcb_window_t>(window()->winId()), place->area, place->origin, looping_->frameNumber());
    if (next < 0) {
        unanswered();
        return;
    }
    serverPlace_ = *place;
    looping_->setRunning(false);
    refill_.start(next);
    // The smoothed frames are the server's now; the loop's own stay, compressed, for Qt to take back.
    scaled_.frames = {};
    looping_->letGo();
}

std::optional<MovieWidget::ServerPlace> MovieWidget::serverPlace()
{
    QWidget* top = window();
    const QWindow* handle = top->windowHandle();
    const qreal ratio = devicePixelRatioF();
    if (!handle || !handle->isExposed() || top->testAttribute(Qt::WA_DontShowOnScreen) || !shown_
        || ratio != std::floor(ratio)) {
        return std::nullopt;
    }
    // The frames exactly as paintEvent draws them: the server's copy is the same.
    QPoint inWidget;
    QRect reach;
    if (!drawnAtHand(ratio, inWidget, reach)) {
        if (!serverHolds(ratio, placed())) {
            return std::nullopt;
        }
        // Smoothed frames are placed in the widget's device pixels.
        reach = server_->reach();
    }
    const int r = static_cast<int>(ratio);
    const QPoint at = mapTo(top, QPoint());
    const QPoint origin = at * r + inWidget;
    // What of the widget its parents let be seen (Qt clips its drawing the same way).
    QRegion seen(QRect(at, size()));
    for (const QWidget* w = this; w; w = w->parentWidget()) {
        const QPoint wAt = w->mapTo(top, QPoint());
        seen &= QRect(wAt, w->size());
        if (!w->mask().isEmpty()) {
            seen &= w->mask().translated(wAt);
        }
        if (w == top) {
            break;
        }
    }
    if (seen.rectCount() != 1) {
        return std::nullopt;
    }
    const QRect visible = seen.boundingRect();
    const QRect area = QRect(visible.topLeft() * r, visible.size() * r) & reach.translated(origin);
    if (area.isEmpty()) {
        return std::nullopt;
    }
    return ServerPlace { origin, area, reach, placed(), ratio };
}

bool MovieWidget::atOwnSize(qreal ratio, const QRectF& whole) const
{
    const QSizeF natural = shown_->size();
    return std::abs(whole.width() * ratio - natural.width()) < 1
        && std::abs(whole.height() * ratio - natural.height()) < 1;
}

bool MovieWidget::serverHolds(qreal ratio, const QRectF& whole) const
{
    return server_ && serverWhole_ == whole && serverRatio_ == ratio;
}

bool MovieWidget::drawnAtHand(qreal ratio, QPoint& origin, QRect& reach) const
{
    const QRectF whole = placed();
    if (atOwnSize(ratio, whole)) {
        // At its own size, on whole pixels.
        origin = QPoint(int(std::lround(whole.x() * ratio)), int(std::lround(whole.y() * ratio)));
        reach = looping_->reach();
        return true;
    }
    // Smoothed to this size, once every frame has been drawn at it.
    const auto made = [](const FramePlayer::Frame& frame) { return frame.delay > 0; };
    if (scaled_.ratio != ratio || scaled_.whole != whole
        || scaled_.frames.size() != static_cast<std::size_t>(looping_->framesKept())
        || !std::all_of(scaled_.frames.begin(), scaled_.frames.end(), made)) {
        return false;
    }
    origin = QPoint();
    reach = reachOf(scaled_.frames);
    return true;
}

const std::vector<FramePlayer::Frame>& MovieWidget::drawnFrames(qreal ratio) const
{
    return atOwnSize(ratio, placed()) ? looping_->frames() : scaled_.frames;
}

bool MovieWidget::drawsOnlyTheMovie(const ServerPlace& place)
{
    QWidget* top = window();
    const int r = static_cast<int>(devicePixelRatioF());
    const QRect reach = place.reach.translated(place.origin);
    // The points that cover the movie's reach.
    const QRect points(QPoint(reach.left() / r, reach.top() / r),
        QPoint((reach.right() + r - 1) / r, (reach.bottom() + r - 1) / r));
    QImage drawn(points.size() * r, QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(r);
    const auto render = [&](bool blank) {
        drawn.fill(Qt::transparent);
        blank_ = blank;
        checking_ = true;
        top->render(&drawn, QPoint(), QRegion(points), QWidget::DrawChildren);
        checking_ = false;
        blank_ = false;
    };
    // Nothing but the movie is drawn there: nothing beneath it, nothing over it.
    render(true);
    for (int y = 0; y < drawn.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        if (std::any_of(row, row + drawn.width(), [](QRgb pixel) { return pixel != 0; })) {
            return false;
        }
    }
    // And the movie is drawn exactly where the server shows it, and nowhere else.
    render(false);
    const FramePlayer::Frame& frame
        = atOwnSize(place.ratio, place.whole) ? looping_->frame() : scaledFrame(place.ratio, place.whole);
    const QRect frameRect = QRect(frame.offset, frame.image.size()).translated(place.origin);
    // Row by row: the frame's pixels where the server shows them, clear everywhere else.
    const QRect shown = (place.area & frameRect).translated(-points.topLeft() * r);
    const auto clear = [](const QRgb* from, const QRgb* to) {
        return std::all_of(from, to, [](QRgb pixel) { return pixel == 0; });
    };
    for (int y = 0; y < drawn.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        int from = 0;
        int to = 0;
        if (y >= shown.top() && y <= shown.bottom()) {
            from = std::clamp(shown.left(), 0, drawn.width());
            to = std::clamp(shown.right() + 1, from, drawn.width());
        }
        if (!clear(row, row + from) || !clear(row + to, row + drawn.width())) {
            return false;
        }
        if (from < to) {
            const QPoint inFrame = QPoint(from, y) + points.topLeft() * r - frameRect.topLeft();
            const auto* expected
                = reinterpret_cast<const QRgb*>(frame.image.constScanLine(inFrame.y())) + inFrame.x();
            if (!std::equal(row + from, row + to, expected)) {
                return false;
            }
        }
    }
    return true;
}

void MovieWidget::checkServer()
{
    checkDue_ = false;
    if (!onServer()) {
        return;
    }
    const auto place = serverPlace();
    if (!place || !(*place == serverPlace_) || !drawsOnlyTheMovie(*place)) {
        leaveServer();
    }
}

void MovieWidget::leaveServer()
{
    refill_.stop();
    if (!server_) {
        return;
    }
    if (server_->showing()) {
        looping_->seek(server_->frameNow());
        // Qt's window holds the frame on screen before the server's copy goes.
        repaint();
        if (xcb_connection_t* connection = platform::x11Connection()) {
            std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        }
        server_->stop();
    }
    lastOrigin_.reset();
    rest_ = restFrames;
    if (looping_) {
        looping_->setRunning(playing_ && isVisible());
    }
}

void MovieWidget::unanswered()
{
    // Each wait for a server that does not answer holds the application up to a quarter second: ask
    // less and less often, down to about once a minute.
    unanswered_ = std::min(unanswered_ + 1, 6);
    rest_ = restFrames << unanswered_;
}

void MovieWidget::followScreen(QWindow* handle)
{
    if (handle == screenOf_) {
        return;
    }
    QObject::disconnect(screenChanged_);
    screenOf_ = handle;
    screenChanged_ = QObject::connect(handle, &QWindow::screenChanged, this, [this](QScreen* screen) {
        followRate(screen);
        repace();
    });
    followRate(handle->screen());
}

void MovieWidget::followRate(QScreen* screen)
{
    QObject::disconnect(rateChanged_);
    if (screen) {
        rateChanged_ = QObject::connect(screen, &QScreen::refreshRateChanged, this, [this] { repace(); });
    }
}

void MovieWidget::repace()
{
    if (!server_) {
        return;
    }
    server_->forgetPace();
    if (onServer()) {
        // Frames queued at the old pace are dropped; the server plays on at the new one two frames later.
        leaveServer();
        rest_ = 0;
    }
}

void MovieWidget::dropServer()
{
    leaveServer();
    server_.reset();
    rest_ = 0;
}

void MovieWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    makeBreath();
    applyPlaying();
}

void MovieWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    makeBreath();
}

void MovieWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    applyPlaying();
}

QSize MovieWidget::sizeHint() const
{
    if (breath_) {
        return { 0, 0 }; // its frame sizes it, and the loop is made for that size
    }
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

const FramePlayer::Frame& MovieWidget::scaledFrame(qreal ratio, const QRectF& whole)
{
    if (scaled_.ratio != ratio || scaled_.whole != whole) {
        // Another size: the last size's frames go.
        scaled_ = { ratio, whole, {} };
    }
    const auto number = static_cast<std::size_t>(looping_->frameNumber());
    if (scaled_.frames.size() <= number) {
        scaled_.frames.resize(number + 1);
    }
    FramePlayer::Frame& kept = scaled_.frames[number];
    // Every frame made has a delay.
    if (kept.delay > 0) {
        return kept;
    }
    const FramePlayer::Frame& frame = looping_->frame();
    kept.delay = frame.delay;
    if (frame.image.isNull()) {
        return kept;
    }
    // Smoothed exactly as it would be on the window: the same transform, shifted by whole pixels.
    const QRectF target = mapped(whole, QRect(frame.offset, frame.image.size()));
    const QRect pixels = QRectF(target.topLeft() * ratio, target.size() * ratio).toAlignedRect();
    kept.offset = pixels.topLeft();
    kept.image = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    kept.image.fill(Qt::transparent);
    QPainter painter(&kept.image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(-pixels.x(), -pixels.y());
    painter.scale(ratio, ratio);
    painter.drawImage(target, frame.image);
    return kept;
}

void MovieWidget::paintEvent(QPaintEvent*)
{
    if (breath_ && breathRatio_ != devicePixelRatioF()) {
        // On a screen of another device pixel ratio: made again for it, outside this paint.
        QTimer::singleShot(0, this, [this] { makeBreath(); });
    }
    if (onServer() && !checking_ && !checkDue_) {
        // Something drawn here changed: the server's copy may not be what Qt would show any more.
        checkDue_ = true;
        QTimer::singleShot(0, this, [this] { checkServer(); });
    }
    if (blank_ || !shown_ || shown_->size().isEmpty() || width() <= 0 || height() <= 0) {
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
    if (atOwnSize(ratio, whole)) {
        // Drawn at its own size (a movie made for its frame): on whole device pixels, a plain copy, far
        // cheaper than resampling every frame for a fraction of a pixel.
        scaled_ = {};
        whole = QRectF(
            QPointF(std::round(whole.x() * ratio), std::round(whole.y() * ratio)) / ratio, natural / ratio);
        painter.drawImage(mapped(whole, QRect(frame.offset, frame.image.size())), frame.image);
        return;
    }
    // A loop's smoothed frames are kept while the widget lies on whole device pixels of its window (so
    // a kept frame lands on the same pixels as smoothing it there would).
    const QTransform device = painter.deviceTransform();
    if (shown_ == looping_.get() && device.dx() == std::round(device.dx())
        && device.dy() == std::round(device.dy())) {
        const FramePlayer::Frame& drawn = scaledFrame(ratio, whole);
        if (!drawn.image.isNull()) {
            painter.drawImage(
                QRectF(QPointF(drawn.offset) / ratio, QSizeF(drawn.image.size()) / ratio), drawn.image);
        }
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(mapped(whole, QRect(frame.offset, frame.image.size())), frame.image);
}

} // namespace nocturo::ui
