// Connecting Claude Code when its settings file is near the 1 MiB limit: one update reads, parses, merges,
// compares and writes the file. Two shapes of the same size: ~12k keys in one object, and the same
// entries as one array. A second case updates a file that already holds the merged content (the
// compare-only path of a reconnect).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "account/BuildSettings.h"
#include "devices/ToolSetup.h"
#include "devices/ToolTemplates.h"

namespace {

namespace fs = std::filesystem;
using nocturo::ToolSetup;
using nocturo::ToolTemplates;

std::string deviceKey()
{
    return nocturo::BuildSettings::current().keyVendorPrefix + "_live_abcdefgh2345_" + std::string(42, 'A')
        + "z";
}

// Just under 1 MiB: each entry is a key of the user's and a value of ~70 characters.
std::string settingsText(bool asObject)
{
    std::string entries;
    int count = 0;
    while (entries.size() < 1'030'000) {
        const std::string id = std::to_string(count++);
        const std::string value
            = "\"a setting of the user's own, number " + id + ", kept as it was written\"";
        entries += count == 1 ? "\n    " : ",\n    ";
        entries += asObject ? "\"userSetting" + id + "\": " + value : value;
    }
    return asObject ? "{\"permissions\": {" + entries + "\n  }, \"model\": \"opus\"}\n"
                    : "{\"permissions\": [" + entries + "\n  ], \"model\": \"opus\"}\n";
}

class Home {
public:
    Home()
        : path_(fs::temp_directory_path() / ("nocturo-bench-" + std::to_string(::getpid())))
    {
        fs::create_directories(path_ / ".claude");
    }
    ~Home() { fs::remove_all(path_); }
    void put(const std::string& text) const
    {
        fs::remove(path_ / ".claude/settings.json.before-duskward");
        std::ofstream(path_ / ".claude/settings.json", std::ios::binary | std::ios::trunc) << text;
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void updateLargeSettings(benchmark::State& state)
{
    const bool asObject = state.range(0) == 1;
    const std::string text = settingsText(asObject);
    const auto record = ToolTemplates::setup("claude", deviceKey());
    const Home home;
    for (auto _ : state) {
        state.PauseTiming();
        home.put(text);
        state.ResumeTiming();
        benchmark::DoNotOptimize(ToolSetup::update(record, "claude", home.path()));
    }
    state.SetLabel(asObject ? "one object" : "one array");
}
BENCHMARK(updateLargeSettings)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void updateUnchangedLargeSettings(benchmark::State& state)
{
    const bool asObject = state.range(0) == 1;
    const auto record = ToolTemplates::setup("claude", deviceKey());
    const Home home;
    home.put(settingsText(asObject));
    ToolSetup::update(record, "claude", home.path());
    for (auto _ : state) {
        benchmark::DoNotOptimize(ToolSetup::update(record, "claude", home.path()));
    }
    state.SetLabel(asObject ? "one object" : "one array");
}
BENCHMARK(updateUnchangedLargeSettings)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
