// Reply validation and key scanning: a typical status reply decoded and checked, and a 1 MiB
// settings-like text scanned for device keys.
#include <benchmark/benchmark.h>

#include <string>

#include "account/Activity.h"
#include "account/DeviceKey.h"
#include "account/HostedStatus.h"

namespace {

// A realistic status reply with three clients and a token breakdown, decoded afresh by every
// iteration.
const std::string typicalStatus
    = R"({"v":1,"day":"2026-03-01","timezone":"Europe/Berlin","stage":"sleepy",)"
      R"("minutes":95.5,"limit":120,"curfewMin":1380,"pastCurfew":false,"tokens":125000,)"
      R"("prompts":14,"prs":2,"commits":9,"clients":["claude","codex","cursor"],)"
      R"("breakdown":[{"client":"claude","tokens":100000},{"client":"codex","tokens":20000},)"
      R"({"client":"cursor","tokens":5000}],"passMinutesLeft":30,"updatedAt":1772380800.25})";

void statusReply(benchmark::State& state)
{
    for (auto _ : state) {
        // Both steps are timed together: decoding the text and turning it into an Activity.
        nocturo::HostedStatus status = nocturo::HostedStatus::decode(typicalStatus);
        nocturo::Activity activity = nocturo::Activity::fromHosted(status);
        benchmark::DoNotOptimize(activity);
    }
}
BENCHMARK(statusReply)->Unit(benchmark::kMicrosecond);

// JSON-like settings text with many near-miss "noc_live_" runs and a few real keys.
std::string settingsText(std::size_t size)
{
    const std::string key = "noc_live_abcdefgh2345_ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij0123-_z";
    const std::string lines[] = {
        R"(    "command": "curl -s https://api.nocturo.app/v1/hook -H 'Authorization: Bearer )" + key
            + "'\",\n",
        R"(    "note": "noc_live_abcdefgh2345 is not a whole key",)"
        "\n",
        R"(    "matcher": "Edit|Write|MultiEdit", "timeout": 2, "type": "command",)"
        "\n",
    };
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i)
        text += lines[i % 97 == 0 ? 0 : 1 + i % 2];
    // The last line appended usually overshoots, so truncation makes the text exactly `size` bytes
    // and may cut that line short.
    text.resize(size);
    return text;
}

void keyScan(benchmark::State& state)
{
    // Built once, outside the timed loop, at 1 << 20 = 1,048,576 bytes, so only allMatches is
    // measured.
    const std::string text = settingsText(1 << 20);
    const nocturo::DeviceKey pattern("noc");
    for (auto _ : state) {
        auto matches = pattern.allMatches(text);
        benchmark::DoNotOptimize(matches);
    }
    // Reports throughput, since each iteration scans the whole text once.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(keyScan)->Unit(benchmark::kMillisecond);

} // namespace
