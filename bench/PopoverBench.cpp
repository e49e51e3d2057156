// What the popover costs: its first open in a process (time and resident memory it adds) and the
// re-render after a poll, with one connected device and with 500 (Google Benchmark, offscreen Qt).
// Run one case per process (scripts/bench/popover does) so the first open is the process's first.
#include <chrono>
#include <optional>
#include <string>

#include <QApplication>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include "ProcessStatus.h"
#include "companion/ScriptedDay.h"
#include "devices/DevicesModel.h"
#include "ui/qt/HostingView.h"

namespace {

using namespace nocturo;
using Clock = std::chrono::steady_clock;

std::vector<HostedDevice> devices(int count)
{
    std::vector<HostedDevice> out;
    for (int i = 0; i < count; ++i) {
        out.push_back({ "dev-" + std::to_string(i), i % 2 ? "codex" : "claude", "Laptop " + std::to_string(i),
            "nk_" + std::to_string(1000 + i), "2026-02-01T10:00:00Z", "2026-03-01T11:00:00Z" });
    }
    return out;
}

// The signed-in dashboard with the device list open, in a translucent window as the tray shows it.
struct Popover {
    explicit Popover(int deviceCount)
    {
        scripted.dashboard("vampire");
        DevicesModel& model = scripted.feed.devices();
        model.list = devices(deviceCount);
        model.loaded = true;
        window.setAttribute(Qt::WA_TranslucentBackground);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        for (async::Observable* observed : scripted.companion.observed()) {
            view->observe(*observed);
        }
        view->observe(scripted.companion.changed());
    }

    // Rendered, shown and painted once.
    void open()
    {
        view->renderNow();
        window.adjustSize();
        window.show();
        QApplication::processEvents();
        window.repaint();
    }

    // What a poll that finds the same day assigns; `minutes` changes one value of it. Not inlined, so a
    // profiler can count one poll (valgrind --toggle-collect='*Popover::poll*').
    [[gnu::noinline]] void poll(std::optional<int> minutes)
    {
        Feed& feed = scripted.feed;
        std::optional<Activity> day = feed.activity.get();
        std::optional<HostedStatus> status = feed.hosted.get();
        if (minutes && day && status) {
            day->minutes = *minutes;
            status->minutes = *minutes;
        }
        feed.activity = std::move(day);
        feed.source = Feed::Source::synced;
        feed.hosted = std::move(status);
        feed.checked = true;
        QApplication::processEvents(); // the re-render the change asked for, its layout and painting
    }

    test::ScriptedPopover scripted;
    QWidget window;
    ui::HostingView* view = new ui::HostingView([this] { return scripted.companion.body(); });
};

// The first open of the process: its time and the memory it leaves resident. Later iterations open
// a new popover each (warm caches), as every open after the first does.
void firstOpen(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::optional<double> firstMs;
    double addedMb = 0;
    double widgets = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto popover = std::make_unique<Popover>(count);
        QApplication::processEvents();
        const double before = bench::residentMb();
        const auto start = Clock::now();
        state.ResumeTiming();
        popover->open();
        state.PauseTiming();
        if (!firstMs) {
            firstMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            addedMb = bench::residentMb() - before;
            widgets = static_cast<double>(popover->window.findChildren<QWidget*>().size());
        }
        popover.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["first_ms"] = firstMs.value_or(0);
    state.counters["first_MB"] = addedMb;
    state.counters["widgets"] = widgets;
}
BENCHMARK(firstOpen)->Arg(1)->Arg(500)->Unit(benchmark::kMillisecond);

// A poll while the popover is open: the same day again, or one value of it changed.
void pollRender(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool changes = state.range(1) != 0;
    Popover popover(count);
    popover.open();
    // The first open's layout settles over several turns (it climbs a level of widgets a turn).
    for (int turn = 0; turn < 50; ++turn) {
        QApplication::processEvents();
    }
    int minutes = 412;
    const int before = popover.view->renderCount();
    for (auto _ : state) {
        popover.poll(changes ? std::optional(++minutes) : std::nullopt);
    }
    state.counters["renders"] = benchmark::Counter(
        static_cast<double>(popover.view->renderCount() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(pollRender)
    ->ArgNames({ "devices", "changed" })
    ->Args({ 1, 0 })
    ->Args({ 1, 1 })
    ->Args({ 500, 0 })
    ->Args({ 500, 1 })
    ->Unit(benchmark::kMillisecond);

// The same polls, a fixed number of them, for counting instructions per poll under callgrind (whose
// counts do not move with the machine's load): scripts/bench/popover --instructions.
BENCHMARK(pollRender)
    ->Name("pollCount")
    ->ArgNames({ "devices", "changed" })
    ->Args({ 1, 0 })
    ->Args({ 1, 1 })
    ->Args({ 500, 0 })
    ->Args({ 500, 1 })
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

} // namespace
