/*
 * Plays animated image files frame by frame for the UI. FramePlayer reads frames through a
 * QImageReader one at a time, each time its single-shot timer comes due, trims each to where it
 * draws and premultiplies it. advance decodes the next frame while the reader lives; otherwise it
 * steps round the kept frames of a loop or marks the end, then re-arms the timer and reports the
 * changed rectangle to watchers. Once a loop is whole and stopped, letGo packs unseen frames a few
 * at a time on a zero-delay timer, and unpack restores any frame on demand. QtMoviePlayer owns one
 * play-once player.
 */
#include "ui/qt/QtMoviePlayer.h"

#include <algorithm>

#include <malloc.h>

#include "ui/qt/QtStyle.h"

namespace nocturo::ui {

namespace {

// A frame without a delay would spin the event loop.
constexpr int shortestDelay = 10; // milliseconds

// Where anything is drawn in `image` (32-bit with alpha); empty when nothing is.
QRect drawnRect(const QImage& image)
{
    // left starts at the width and right at -1, so the first drawn row sets both through min and
    // max; top stays -1 while no row draws.
    int top = -1;
    int bottom = -1;
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int first = 0;
        while (first < image.width() && qAlpha(row[first]) == 0) {
            ++first;
        }
        if (first == image.width()) {
            continue;
        }
        int last = image.width() - 1;
        // This search always stops, since the row has a drawn pixel at first or later; e.g. a 4x3
        // image drawn only at (1,1) and (2,2) yields the rectangle (1,1)-(2,2).
        while (qAlpha(row[last]) == 0) {
            --last;
        }
        top = top < 0 ? y : top;
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    return top < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// The drawn part of a decoded frame, premultiplied (what the screen's backing store blends fastest). The
// conversion is done here, row by row: Qt's own spreads an image this large over its thread pool.
FramePlayer::Frame trimmed(QImage decoded, int delay)
{
    // The in-place premultiply below needs straight ARGB32 pixels, so any other format is
    // converted first.
    if (decoded.format() != QImage::Format_ARGB32) {
        decoded = decoded.convertToFormat(QImage::Format_ARGB32);
    }
    FramePlayer::Frame frame;
    // A zero or negative delay becomes 10 ms.
    frame.delay = std::max(delay, shortestDelay);
    const QRect drawn = drawnRect(decoded);
    // A fully transparent frame keeps a null image and the default offset, and nothing is
    // premultiplied.
    if (drawn.isEmpty()) {
        return frame;
    }
    frame.offset = drawn.topLeft();
    // A frame drawn to its edges is moved rather than copied.
    frame.image = drawn == decoded.rect() ? std::move(decoded) : decoded.copy(drawn);
    for (int y = 0; y < frame.image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(frame.image.scanLine(y));
        for (int x = 0; x < frame.image.width(); ++x) {
            row[x] = qPremultiply(row[x]);
        }
    }
    // The pixels are already premultiplied in place; this only relabels the format, without
    // converting again.
    frame.image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    return frame;
}

QRect movieRect(const FramePlayer::Frame& frame)
{
    return QRect(frame.offset, frame.image.size());
}

} // namespace

FramePlayer::FramePlayer(const std::string& path, Ending ending)
    : path_(path)
    , ending_(ending)
    , reader_(std::make_unique<QImageReader>(toQString(path)))
{
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { advance(); });
    packing_.setSingleShot(true);
    QObject::connect(&packing_, &QTimer::timeout, this, [this] { packSome(); });
}

FramePlayer::~FramePlayer() = default;

std::unique_ptr<FramePlayer> FramePlayer::open(const std::string& path, Ending ending)
{
    std::unique_ptr<FramePlayer> player(new FramePlayer(path, ending));
    // The frame count is read before decoding; after the first frame the reader may be dropped.
    const int count = player->reader_->imageCount();
    player->size_ = player->reader_->size();
    if (!player->decodeNext()) {
        return nullptr;
    }
    if (!player->size_.isValid()) {
        // When the file does not state its size, the first frame's trimmed image gives it.
        player->size_ = player->kept_.front().image.size();
    }
    // A movie of one frame is a still: nothing is ever due.
    if (count == 1) {
        player->reader_.reset();
    }
    // A held single-frame movie is ended from the start, so arm never starts the timer for it.
    player->ended_ = ending == Ending::hold && !player->reader_;
    return player;
}

std::unique_ptr<FramePlayer> FramePlayer::made(const QImage& picture, const std::vector<Shown>& order)
{
    // Refuses a null picture or fewer than two frames; dropping the reader makes whole() true at
    // once.
    if (picture.isNull() || order.size() < 2) {
        return nullptr;
    }
    std::unique_ptr<FramePlayer> player(new FramePlayer({}, Ending::loop));
    player->reader_.reset();
    player->size_ = picture.size();
    Frame cut;
    if (const QRect drawn = drawnRect(picture); !drawn.isEmpty()) {
        cut.offset = drawn.topLeft();
        cut.image = picture.copy(drawn);
    }
    for (const Shown& shown : order) {
        Frame frame = cut;
        frame.offset += shown.shift;
        frame.delay = std::max(shown.delay, shortestDelay);
        // reach_ is the union of every shifted frame's drawn rectangle.
        player->reach_ |= movieRect(frame);
        player->kept_.push_back(std::move(frame));
    }
    player->decoded_ = static_cast<int>(player->kept_.size());
    return player;
}

// Returns false, with the reader dropped, when no reader remains or a read fails. A held movie
// keeps only its newest frame. An unknown count (0) keeps the reader until a read fails.
bool FramePlayer::decodeNext()
{
    if (!reader_) {
        return false;
    }
    QImage image = reader_->read();
    if (image.isNull()) {
        reader_.reset();
        return false;
    }
    Frame frame = trimmed(std::move(image), reader_->nextImageDelay());
    if (ending_ == Ending::hold) {
        kept_.clear();
    }
    reach_ |= movieRect(frame);
    kept_.push_back(std::move(frame));
    ++decoded_;
    const int count = reader_->imageCount();
    if (count > 0 && decoded_ >= count) {
        // Every frame is at hand: the file and its decoder are let go.
        reader_.reset();
    }
    return true;
}

void FramePlayer::advance()
{
    // The old frame's rectangle is taken before kept_ changes, so watchers get both old and new
    // drawn parts.
    const QRect before = movieRect(frame());
    if (reader_ && decodeNext()) {
        ++number_;
        shown_ = kept_.size() - 1;
    } else if (ending_ == Ending::loop && kept_.size() > 1) {
        // Loop playback wraps: with 5 kept frames, frame 4 is followed by frame 0.
        number_ = (number_ + 1) % static_cast<int>(kept_.size());
        shown_ = static_cast<std::size_t>(number_);
        unpack(shown_);
    } else {
        // The file ended sooner than it said: what is shown stays.
        ended_ = true;
        return;
    }
    ended_ = ending_ == Ending::hold && !reader_;
    arm();
    const QRect changed = before | movieRect(frame());
    // Watchers are called from a copy, so one that unwatches during its call does not disturb the
    // loop.
    const auto watchers = watchers_;
    for (const auto& [token, call] : watchers) {
        call(changed);
    }
}

void FramePlayer::arm()
{
    // A next frame exists while the reader remains or more than one frame is kept; the timer then
    // runs for the shown frame's delay.
    const bool next = !ended_ && (reader_ || kept_.size() > 1);
    if (running_ && next) {
        timer_.start(frame().delay);
    } else {
        timer_.stop();
    }
}

qsizetype FramePlayer::bytesKept() const
{
    qsizetype bytes = 0;
    for (std::size_t i = 0; i < kept_.size(); ++i) {
        // A loop made in memory shares one image among its frames.
        if (i == 0 || kept_[i].image.cacheKey() != kept_[i - 1].image.cacheKey()) {
            bytes += kept_[i].image.sizeInBytes();
        }
    }
    for (const Packed& packed : packed_) {
        bytes += packed.bytes.size();
    }
    return bytes;
}

const std::vector<FramePlayer::Frame>& FramePlayer::frames() const
{
    // Unpacks every frame before returning them, which is why kept_ is mutable.
    for (std::size_t i = 0; i < kept_.size(); ++i) {
        unpack(i);
    }
    return kept_;
}

void FramePlayer::seek(int number)
{
    if (!whole()) {
        return;
    }
    // Wraps the number round the loop: 12 in a 5-frame loop shows frame 2; a running timer
    // restarts with that frame's delay.
    number_ = number % static_cast<int>(kept_.size());
    shown_ = static_cast<std::size_t>(number_);
    unpack(shown_);
    if (timer_.isActive()) {
        arm();
    }
}

void FramePlayer::setRunning(bool running)
{
    if (running == running_) {
        return;
    }
    running_ = running;
    if (running) {
        // Running stops any packing in progress; frames already packed stay packed until unpack is
        // asked for them.
        packing_.stop();
    }
    arm();
}

void FramePlayer::letGo()
{
    // Packing happens only for a whole loop read from a file and only while stopped; packed_ gets
    // one slot per kept frame.
    if (whole() && !path_.empty() && !running_) {
        packed_.resize(kept_.size());
        packing_.start(0);
    }
}

void FramePlayer::packSome()
{
    // Two frames a turn (a few milliseconds each), so the application stays responsive.
    int left = 2;
    // Only new compressions use up the budget of two. A frame already packed just drops its image
    // again, and the shown frame and empty frames are skipped.
    for (std::size_t i = 0; i < kept_.size() && left > 0; ++i) {
        Frame& frame = kept_[i];
        if (i == shown_ || frame.image.isNull()) {
            continue;
        }
        Packed& packed = packed_[i];
        if (packed.bytes.isEmpty()) {
            packed.bytes = qCompress(frame.image.constBits(), static_cast<int>(frame.image.sizeInBytes()), 1);
            packed.bytes.squeeze(); // made in a buffer the image's size
            packed.size = frame.image.size();
            --left;
        }
        frame.image = QImage();
    }
    // Budget spent means more may be left, so another turn is queued; otherwise packing is done
    // and freed heap is returned.
    if (left == 0) {
        packing_.start(0);
    } else {
        // Images this size come from the heap once a few were freed, and the heap keeps what is freed.
        malloc_trim(0);
    }
}

void FramePlayer::unpack(std::size_t index) const
{
    Frame& frame = kept_[index];
    // Does nothing for a frame that still has its image or was never packed.
    if (!frame.image.isNull() || index >= packed_.size() || packed_[index].bytes.isEmpty()) {
        return;
    }
    const Packed& packed = packed_[index];
    frame.image = QImage(packed.size, QImage::Format_ARGB32_Premultiplied);
    const QByteArray pixels = qUncompress(packed.bytes);
    // A decompressed size that does not match the image leaves the frame transparent.
    if (pixels.size() == frame.image.sizeInBytes()) {
        std::copy(pixels.begin(), pixels.end(), reinterpret_cast<char*>(frame.image.bits()));
    } else {
        frame.image.fill(Qt::transparent); // out of memory
    }
}

int FramePlayer::framesPacked() const
{
    return static_cast<int>(std::count_if(kept_.begin(), kept_.end(), [&](const Frame& frame) {
        // The frame's index comes from its address in kept_, to find its packed slot.
        const auto i = static_cast<std::size_t>(&frame - kept_.data());
        return frame.image.isNull() && i < packed_.size() && !packed_[i].bytes.isEmpty();
    }));
}

int FramePlayer::watch(std::function<void(const QRect&)> changed)
{
    // Tokens start at 1 and only grow, so each watcher gets its own.
    watchers_.emplace_back(++nextToken_, std::move(changed));
    return nextToken_;
}

void FramePlayer::unwatch(int token)
{
    std::erase_if(watchers_, [token](const auto& watcher) { return watcher.first == token; });
}

QtMoviePlayer::QtMoviePlayer(const std::string& path)
    : movie_(FramePlayer::open(path, FramePlayer::Ending::hold))
{
    // The first frame is decoded when the player is made, so status is known at once.
    status_ = movie_ ? Status::ready : Status::failed;
}

QtMoviePlayer::~QtMoviePlayer() = default;

void QtMoviePlayer::play()
{
    if (movie_) {
        movie_->setRunning(true);
    }
}

void QtMoviePlayer::pause()
{
    if (movie_) {
        movie_->setRunning(false);
    }
}

void QtMoviePlayer::close()
{
    // After closing, play and pause do nothing, and movie() returns null.
    movie_.reset();
}

} // namespace nocturo::ui
