#pragma once

#include <cstdint>
#include <optional>

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <xcb/xcb.h>

class QWidget;

namespace nocturo::ui {

// Keeps an X window's input shape in force on a compositor that forgets it at each new frame of the
// window and takes it again only into the first frame after the shape changed (GNOME Shell with X
// programs under Xwayland: the window then catches clicks on its whole rectangle). Each frame is
// drawn while the window manager holds the window's frames back (the extended frame counter of its
// sync protocol at an odd value; it answers through Xwayland's allow-commits property), and is let go
// only after a fresh change of the shape: the window manager reads the shape before it lets the frame
// go, so every frame carries it. Where the window manager holds nothing back on request, this stands
// aside after a few tries and the window paints as usual.
class HeldInputShape final : public QObject, public QAbstractNativeEventFilter {
public:
    // Long enough for a busy window manager to answer; a frame waits no longer than this.
    static constexpr int patienceMs = 2000;

    explicit HeldInputShape(QWidget& window);
    ~HeldInputShape() override;

    // The input region in force, in the window's coordinates (empty: none of it takes input, but for a
    // pixel at its corner every other frame); none while the whole window takes input.
    void hold(std::optional<QRect> region);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    enum class Phase {
        starting, // not shown yet
        asking, // the first hold asked for; frames still go as usual
        held, // frames are held back: paint now, then hand over
        handing, // shape changed and frames let go; waiting to hold again
        holding, // asked to hold again; paints wait
        off,
    };

    void prepare();
    void start();
    void ask();
    void handOver();
    void answered(bool timedOut);
    void giveUp();
    void setCounter(std::uint64_t value);
    void sendShape();
    // Xwayland's allow-commits property on the window: 1, 0, or none.
    std::optional<std::uint32_t> commitsAllowed() const;
    void paintDeferred();

    QPointer<QWidget> window_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t id_ = 0;
    std::uint32_t counter_ = 0;
    std::uint64_t serial_ = 0;
    xcb_atom_t allowCommits_ = 0;
    xcb_atom_t frameDrawn_ = 0;
    xcb_atom_t frameTimings_ = 0;
    Phase phase_ = Phase::starting;
    int tries_ = 0;
    std::optional<QRect> region_;
    bool variant_ = false;
    bool handOverPosted_ = false;
    QPointer<QObject> deferred_;
    QTimer patience_;
    QElapsedTimer heldFor_;
};

} // namespace nocturo::ui
