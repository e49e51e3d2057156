// What motion costs on a real display: the mascot looping its movie (played by the X server once its
// first pass is over, or drawn by Qt every frame: mascot-qt), the mascot hovered while the server plays
// its loop (hover: Qt takes the loop back while the mascot rises), the mascot breathing as a still,
// and a full-screen effect on a 1440 by 900 screen. Prints the process's CPU use (share of one core),
// the frames drawn, the CPU time per frame, the time each frame takes to draw (mean and slowest), the
// longest event on the GUI thread, the wake-ups (context switches of all its threads), its threads and
// resident memory; scripts/bench/motion runs it and counts system calls.
//   nocturo_motion_bench <mascot|mascot-qt|hover|breathe|effect|settle> [seconds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>

#include "ProcessStatus.h"
#include "companion/Feed.h"
#include "desktop/EffectView.h"
#include "desktop/PeekingPip.h"
#include "platform/linux/x11/X11MovieLoop.h"
#include "support/DayAtStage.h"
#include "support/FakeAccount.h"
#include "support/FakePlatform.h"
#include "ui/Resources.h"
#include "ui/qt/Animator.h"
#include "ui/qt/HostingView.h"
#include "ui/qt/MovieWidget.h"

namespace {

using namespace nocturo;

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long wakeups()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The longest the GUI thread was held by one event (a frame drawn, a timer, the loop handed back from
// the X server): what a user would see as a stall.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    double longest = 0; // seconds

    bool notify(QObject* receiver, QEvent* e) override
    {
        if (depth_ > 0) {
            return QApplication::notify(receiver, e);
        }
        ++depth_;
        const double start = wallSeconds();
        const bool done = QApplication::notify(receiver, e);
        longest = std::max(longest, wallSeconds() - start);
        --depth_;
        return done;
    }

private:
    int depth_ = 0;
};

// A hosting view that times each frame it draws: the repaint and the flush to the display.
class TimedView : public ui::HostingView {
public:
    using HostingView::HostingView;

    int frames = 0;
    double drawing = 0; // seconds
    double slowest = 0;
    int late = 0; // frames that took longer than a 60 Hz frame

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::UpdateRequest) {
            return HostingView::event(e);
        }
        const double start = wallSeconds();
        const bool done = HostingView::event(e);
        const double took = wallSeconds() - start;
        ++frames;
        drawing += took;
        slowest = std::max(slowest, took);
        late += took > 1.0 / 60 ? 1 : 0;
        return done;
    }
};

// A transparent frameless window like the desktop's panels, showing `body`.
std::unique_ptr<TimedView> window(std::function<ui::View()> body, QRect frame, async::Observable* model)
{
    auto view = std::make_unique<TimedView>(std::move(body));
    view->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    view->setAttribute(Qt::WA_TranslucentBackground);
    if (model) {
        view->observe(*model);
    }
    view->renderNow();
    view->setGeometry(frame);
    view->show();
    return view;
}

// Measures from now until `seconds` later, then prints and quits.
void measure(const char* what, double seconds, TimedView& view)
{
    const double cpu = cpuSeconds();
    const double wall = wallSeconds();
    const long woken = wakeups();
    view.frames = 0;
    view.drawing = 0;
    view.slowest = 0;
    view.late = 0;
    auto* app = static_cast<TimedApplication*>(QCoreApplication::instance());
    app->longest = 0;
    QTimer::singleShot(static_cast<int>(seconds * 1000), [=, &view] {
        const double used = cpuSeconds() - cpu;
        const double elapsed = wallSeconds() - wall;
        const int drawn = view.frames;
        std::printf("%s: %.1f s, CPU %.2f%% of one core (%.0f ms a minute), %d frames (%.0f per second), "
                    "%.3f ms CPU per frame, %.3f ms to draw a frame (slowest %.3f ms, %d over 16.7 ms), "
                    "%.0f wake-ups a minute, %ld threads, %.1f MB resident, longest event %.1f ms\n",
            what, elapsed, 100 * used / elapsed, 60000 * used / elapsed, drawn, drawn / elapsed,
            drawn ? 1000 * used / drawn : 0.0, drawn ? 1000 * view.drawing / drawn : 0.0, 1000 * view.slowest,
            view.late, 60 * double(wakeups() - woken) / elapsed, bench::processStatus("Threads"),
            bench::residentMb(), 1000 * app->longest);
        for (const auto* movie : view.findChildren<QWidget*>()) {
            if (const auto* looping = dynamic_cast<const ui::MovieWidget*>(movie);
                looping && looping->movie()) {
                std::printf("  movie: %d frames decoded, %d kept, %.1f MB kept, %d smoothed to the size "
                            "drawn (%.1f MB), "
                            "played by %s (%.1f MB there)\n",
                    looping->movie()->framesDecoded(), looping->movie()->framesKept(),
                    double(looping->movie()->bytesKept()) / 1e6, looping->framesScaled(),
                    double(looping->bytesScaled()) / 1e6,
                    looping->onServer() ? "the X server" : "the application",
                    double(looping->bytesOnServer()) / 1e6);
            }
        }
        std::fflush(stdout);
        QApplication::quit();
    });
}

// The mascot's stills alone, so that the still stands in for the movie and breathes.
std::string stillsOnly()
{
    const auto folder
        = std::filesystem::temp_directory_path() / ("nocturo-motion-stills-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    for (const char* name : { "pip-sleepy.svg", "pip-vampire.svg", "pet.svg" }) {
        const auto from = std::filesystem::path(ui::Resources::directory()) / name;
        if (std::filesystem::exists(from)) {
            std::filesystem::copy_file(
                from, folder / name, std::filesystem::copy_options::overwrite_existing);
        }
    }
    ui::Resources::setDirectory(folder.string());
    return folder.string();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <mascot|mascot-qt|hover|breathe|effect|settle> [seconds]\n", argv[0]);
        return 2;
    }
    TimedApplication app(argc, argv);
    const std::string mode = argv[1];
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10;

    test::FakePlatform desktop;
    Feed feed(desktop.services(), nullptr, std::make_unique<test::FakeAccount>(*desktop.executor), false);
    test::dayAtStage(feed);
    DesktopPipModel pip;
    PeekingPip::State state;
    EffectModel effect;
    effect.message = "Fangs out. 6h 52m with AI today. Log off and I'll shrink them back.";
    std::unique_ptr<TimedView> shown;
    std::string stills;

    if (mode == "mascot-qt") {
        // The floor it is measured against: Qt drawing every frame of the loop.
        platform::X11MovieLoop::setServerPlays(false);
    }
    if (mode == "mascot" || mode == "mascot-qt" || mode == "breathe" || mode == "hover") {
        if (mode == "breathe") {
            stills = stillsOnly();
        }
        shown = window(
            [&] {
                return PeekingPip { feed, pip, {}, state, false }.body();
            },
            QRect(1440 - 480, 900 - 570, 480, 570), &state);
        shown->observe(pip);
        // Past the start and the movie's first pass (48 frames decoded as they are first shown, 3.2 s):
        // the movie or the breathing as it runs from then on.
        QTimer::singleShot(mode == "breathe" ? 1000 : 5000, [&, mode] {
            measure(mode == "breathe"  ? "breathing mascot (still)"
                    : mode == "mascot" ? "mascot looping its movie"
                    : mode == "hover"  ? "mascot hovered (its loop handed back to Qt and played on)"
                                       : "mascot looping its movie, drawn by Qt every frame",
                seconds, *shown);
            if (mode == "hover") {
                pip.hovering = true;
            }
        });
    } else if (mode == "effect" || mode == "settle") {
        const ScreenEffect which = mode == "effect" ? ScreenEffect::vampire : ScreenEffect::dusk;
        shown = window(
            [&] {
                return EffectView(which, effect, { 0, 0, 1440, 900 }).body();
            },
            QRect(0, 0, 1440, 900), &effect);
        const auto steps = EffectModel::timeline(which, false);
        for (const auto& step : steps) {
            QTimer::singleShot(static_cast<int>(step.at * 1000), [&effect, step] { effect.apply(step); });
        }
        if (mode == "effect") {
            measure("vampire effect", steps.back().at, *shown);
        } else {
            // Plays the effect and then stays on screen, settled, until the tracer has counted.
            QTimer::singleShot(static_cast<int>(steps.back().at * 1000) + 500, [] {
                std::printf(
                    "settled (animator running: %s)\n", ui::Animator::shared().running() ? "yes" : "no");
                std::fflush(stdout);
            });
            QTimer::singleShot(
                static_cast<int>((steps.back().at + seconds + 30) * 1000), [] { QApplication::quit(); });
        }
    } else {
        std::fprintf(stderr, "unknown mode: %s\n", mode.c_str());
        return 2;
    }
    const int status = QApplication::exec();
    if (!stills.empty()) {
        std::filesystem::remove_all(stills);
    }
    return status;
}
