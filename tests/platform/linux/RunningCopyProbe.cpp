// Another copy of the application for the running-copies test: registers in the given folder with the
// given build, says "ready", says "reveal" for each reveal it hears, and quits when asked, saying "quit"
// first (or, if "stubborn", says "stays" and goes on).
#include <QCoreApplication>

#include <cstdio>
#include <string>

#include "async/Executor.h"
#include "platform/linux/LocalCopies.h"
#include "platform/qt/QtExecutor.h"

namespace {

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        return 64;
    }
    QCoreApplication application(argc, argv);
    nocturo::platform::QtExecutor executor;
    nocturo::async::ExecutorScope scope { executor };
    const bool stubborn = argc > 3 && std::string(argv[3]) == "stubborn";
    nocturo::platform::LocalCopies copies(
        { .build = argv[2], .directory = argv[1], .onTerminateRequest = [stubborn] {
             if (stubborn) {
                 say("stays");
                 return;
             }
             say("quit");
             QCoreApplication::quit();
         } });
    if (!copies.enroll()) {
        return 69;
    }
    auto token = copies.observe("dev.umbervale.mac.reveal", [] { say("reveal"); });
    say("ready");
    return QCoreApplication::exec();
}
