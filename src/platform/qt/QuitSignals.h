#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace nocturo::platform {

// SIGTERM (a session's logout), SIGINT (Ctrl+C) and SIGHUP (a closed terminal) as a call on the
// event loop, so the application leaves the normal way: state saved, listeners closed, status 0.
// A signal the process inherited as ignored (nohup, a background job) stays ignored. One instance at
// a time; while it lives the signals no longer end the process by themselves.
class QuitSignals {
public:
    explicit QuitSignals(std::function<void(int signal)> onSignal);
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // False when the signals could not be routed through the loop (they keep their old behaviour).
    bool installed() const { return notifier_ != nullptr; }

private:
    std::function<void(int)> onSignal_;
    int pipe_[2] = { -1, -1 };
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace nocturo::platform
