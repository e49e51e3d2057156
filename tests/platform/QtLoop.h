#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <functional>
#include <optional>

#include "platform/HttpTransport.h"

namespace nocturo::test {

// Spins the Qt event loop until done() holds or the safety limit passes; returns done().
inline bool spinUntil(const std::function<bool()>& done, int limitMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return done();
}

// Starts a request and waits for its one completion.
inline platform::HttpOutcome fetch(platform::HttpTransport& transport, platform::HttpRequest request)
{
    std::optional<platform::HttpOutcome> outcome;
    transport.start(std::move(request), [&](platform::HttpOutcome o) { outcome = std::move(o); });
    spinUntil([&] { return outcome.has_value(); });
    return outcome.value_or(platform::HttpOutcome::failed(platform::HttpFailure::other));
}

} // namespace nocturo::test
