// What motion costs on a real display: the breathing mascot and a full-screen effect on a 1440 by 900
// screen, driven by the animator's frame timer. Prints the process's CPU use (share of one core), the
// frames and the CPU time per frame; scripts/bench/motion runs it and counts system calls once settled.
//   nocturo_motion_bench <breathe|effect|settle> [seconds]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>

#include "app/FakeAccount.h"
#include "app/FakePlatform.h"
#include "app/Feed.h"
#include "desktop/EffectView.h"
#include "desktop/PeekingPip.h"
#include "ui/qt/Animator.h"
#include "ui/qt/HostingView.h"

namespace {

using namespace nocturo;

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A transparent frameless window like the desktop's panels, showing `body`.
std::unique_ptr<ui::HostingView> window(std::function<ui::View()> body, QRect frame, async::Observable* model)
{
    auto view = std::make_unique<ui::HostingView>(std::move(body));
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
void measure(const char* what, double seconds)
{
    const double cpu = cpuSeconds();
    const double wall = wallSeconds();
    const int frames = ui::Animator::shared().frames();
    QTimer::singleShot(static_cast<int>(seconds * 1000), [=] {
        const double used = cpuSeconds() - cpu;
        const double elapsed = wallSeconds() - wall;
        const int drawn = ui::Animator::shared().frames() - frames;
        std::printf(
            "%s: %.1f s, CPU %.2f%% of one core, %d frames (%.0f per second), %.3f ms CPU per frame\n", what,
            elapsed, 100 * used / elapsed, drawn, drawn / elapsed, drawn ? 1000 * used / drawn : 0.0);
        std::fflush(stdout);
        QApplication::quit();
    });
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <breathe|effect|settle> [seconds]\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const std::string mode = argv[1];
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10;

    test::FakePlatform desktop;
    Feed feed(desktop.services(), nullptr, std::make_unique<test::FakeAccount>(*desktop.executor), false);
    feed.checked = true;
    Activity day;
    day.minutes = 412;
    day.stage = "sleepy";
    feed.activity = day;
    DesktopPipModel pip;
    PeekingPip::State state;
    EffectModel effect;
    effect.message = "Fangs out. 6h 52m with AI today. Log off and I'll shrink them back.";
    std::unique_ptr<ui::HostingView> shown;

    if (mode == "breathe") {
        shown = window(
            [&] {
                return PeekingPip { feed, pip, {}, state, false }.body();
            },
            QRect(1440 - 480, 900 - 570, 480, 570), &state);
        // Past the start: the breathing runs from the first render on.
        QTimer::singleShot(1000, [&] { measure("breathing mascot", seconds); });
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
            measure("vampire effect", steps.back().at);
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
    return QApplication::exec();
}
