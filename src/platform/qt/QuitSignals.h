#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace nocturo::platform {

// SIGTERM (a session's logout), SIGINT (Ctrl+C) and SIGHUP (a closed terminal) as a call on the
// event loop, so the application leaves the normal way: state saved, listeners closed, status 0.
// A signal the process inherited as ignored (nohup, a background job) stays ignored. One instance at
// a time; while it lives the signals no longer end the process by themselves.
//
// Made first thing, before the application object exists (whose making takes a while): a signal
// that comes meanwhile waits until listen() hands it to the event loop.
class QuitSignals {
public:
    explicit QuitSignals(std::function<void(int signal)> onSignal);
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // Once the application object exists: from now on the event loop hears every signal, those that
    // came before included.
    void listen();
    // False when the signals could not be routed through the loop (they keep their old behaviour).
    bool installed() const { return pipe_[0] >= 0; }

private:
    std::function<void(int)> onSignal_;
    int pipe_[2] = { -1, -1 };
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace nocturo::platform
