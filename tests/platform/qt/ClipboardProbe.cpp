// Copies the given text through the application's clipboard, on the platform the application would
// pick for this session, says "copied" or "refused" as the application's clipboard reports it, and
// keeps serving the copy until stdin closes.
#include <QApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

#include "platform/linux/Session.h"
#include "platform/qt/QtPasteboard.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 64;
    }
    if (const auto plugin = nocturo::platform::Session::current().platformPlugin();
        plugin && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(*plugin));
    }
    QApplication application(argc, argv);
    nocturo::platform::QtPasteboard pasteboard;
    pasteboard.clear();
    std::printf(pasteboard.setText(argv[1]) ? "copied\n" : "refused\n");
    std::fflush(stdout);
    // A copy on the desktop's clipboard is served by its owner: stay until told to go.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [] {
        char byte;
        if (read(STDIN_FILENO, &byte, 1) <= 0) {
            QApplication::quit();
        }
    });
    return QApplication::exec();
}
