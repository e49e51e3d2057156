#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>

#include <chrono>
#include <functional>
#include <thread>

namespace nocturo::test {

// The one limit of a wait for something that must happen: generous, since a loaded machine is slow,
// and reached only when the test fails.
inline constexpr int pollLimitMs = 20000;

// Waits until `done` holds or `limitMs` pass without running Qt's event loop, so the application hears
// nothing of what happens meanwhile; returns done().
inline bool pollUntil(const std::function<bool()>& done, int limitMs = pollLimitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() >= limitMs) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Runs Qt's event loop where there is one (and `alsoRun`, for a test that drives another loop beside it)
// until `done` holds or `limitMs` pass; returns done(). Tests wait with this, never for a fixed time.
inline bool spinUntil(
    const std::function<bool()>& done, int limitMs = pollLimitMs, const std::function<void()>& alsoRun = {})
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (alsoRun) {
            alsoRun();
        }
        if (done()) {
            return true;
        }
        if (clock.elapsed() >= limitMs) {
            return false;
        }
        if (QCoreApplication::instance() == nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        // Widgets closed with deleteLater() go as they would in the application's own loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace nocturo::test
