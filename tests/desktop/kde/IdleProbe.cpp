// Prints the seconds since the user's last input as the application's system state reads them in
// this session, after letting it listen for the given milliseconds.
//   nocturo-idle-probe MS
#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>
#include <QTimer>

#include "platform/linux/LinuxSystemState.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MS\n", argv[0]);
        return 2;
    }
    QCoreApplication application(argc, argv);
    nocturo::platform::LinuxSystemState state;
    QTimer::singleShot(std::atoi(argv[1]), [&] {
        std::printf("%.1f\n", state.secondsSinceInput());
        application.quit();
    });
    return application.exec();
}
