// Holds only the Qt executor with one repeating 30-second continuous-clock timer, so that a tracer can
// count what an idle loop costs between firings.
#include <QCoreApplication>

#include <functional>

#include "platform/qt/QtExecutor.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    nocturo::platform::QtExecutor executor;
    std::function<void()> tick;
    tick = [&] { executor.after(30, nocturo::async::Clock::continuous, tick); };
    tick();
    return QCoreApplication::exec();
}
