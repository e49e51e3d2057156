// How soon an effect's timeline starts with its movie: from making the effect window (which opens the
// movie) through start() to the timeline's first row, on the real Qt event loop, panels and decoder
// (offscreen). The timeline may wait at most 1 s for its movie. Also the decoding cost of one frame of
// each movie the application carries, which is what a playing movie costs per frame.
#include <memory>

#include <QApplication>
#include <QElapsedTimer>
#include <QImageReader>

#include <benchmark/benchmark.h>

#include "async/Executor.h"
#include "desktop/Art.h"
#include "desktop/EffectWindow.h"
#include "desktop/FakeScreenDesktop.h"
#include "platform/qt/QtExecutor.h"
#include "shell/QtScreenPanels.h"
#include "ui/qt/QtMoviePlayer.h"

namespace {

using namespace nocturo;

void effectTimelineStart(benchmark::State& state)
{
    const auto effect = allScreenEffects.at(static_cast<std::size_t>(state.range(0)));
    platform::QtExecutor executor;
    async::ExecutorScope scope(executor);
    ui::QtScreenPanels panels;
    ui::QtMovies movies;
    test::FakeScreenDesktop system; // nobody clicks
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        EffectWindow window(
            { executor, panels, system, &movies }, effect, { 0, 0, 1440, 900 }, "Caption", nullptr);
        if (!window.model().player) {
            state.SkipWithError("the effect's movie is missing; build nocturo_movies");
            return;
        }
        window.start();
        while (window.model().tint.get() == 0) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
        window.finish(false);
    }
    state.counters["worst_ms"] = worst * 1000;
    state.SetLabel(std::string(rawValue(effect)));
}
BENCHMARK(effectTimelineStart)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

void decodeFrame(benchmark::State& state)
{
    static const char* names[]
        = { "pip-sleepy", "pip-vampire", "effect-dusk", "effect-vampire", "effect-sunrise" };
    const char* name = names[state.range(0)];
    const auto path = Art::movie(name);
    if (!path) {
        state.SkipWithError("movie missing; build nocturo_movies");
        return;
    }
    auto reader = std::make_unique<QImageReader>(QString::fromStdString(*path));
    for (auto _ : state) {
        QImage frame = reader->read();
        if (frame.isNull()) {
            reader = std::make_unique<QImageReader>(QString::fromStdString(*path));
            frame = reader->read();
        }
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.SetLabel(name);
}
BENCHMARK(decodeFrame)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

} // namespace
