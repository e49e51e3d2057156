/*
 * Routes termination signals through a self-pipe. The handler writes each signal number as one
 * byte, and a socket notifier on the read end calls onSignal_ on the event loop. The constructor
 * makes the pipe and installs the handler. listen() starts reading later, so bytes written before
 * it wait in the pipe. The destructor puts back the saved handlers before closing the pipe.
 * writeEnd, previous and replaced are file-wide, which is why a second instance made while one
 * lives does nothing.
 */
#include "platform/qt/QuitSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <utility>

namespace nocturo::platform {
namespace {

constexpr int handled[] = { SIGTERM, SIGINT, SIGHUP };
// The handler may only write to a pipe; it finds the pipe here.
volatile sig_atomic_t writeEnd = -1;
struct sigaction previous[std::size(handled)];
bool replaced[std::size(handled)] = {};

void forward(int signal)
{
    // errno is saved and put back because write may change it under the code the signal
    // interrupted.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a wake-up; losing this byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(std::function<void(int signal)> onSignal)
    : onSignal_(std::move(onSignal))
{
    if (writeEnd != -1 || ::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    writeEnd = pipe_[1];
    for (std::size_t i = 0; i < std::size(handled); ++i) {
        struct sigaction current { };
        // A signal the parent left ignored stays ignored; its slot is not marked replaced, so the
        // destructor leaves its disposition alone.
        if (::sigaction(handled[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action { };
        action.sa_handler = forward;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        replaced[i] = ::sigaction(handled[i], &action, &previous[i]) == 0;
    }
}

void QuitSignals::listen()
{
    if (pipe_[0] < 0 || notifier_) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        unsigned char bytes[64];
        ssize_t got = 0;
        while ((got = ::read(pipe_[0], bytes, sizeof bytes)) > 0 || (got < 0 && errno == EINTR)) {
            for (ssize_t i = 0; i < got; ++i) {
                if (onSignal_) {
                    onSignal_(bytes[i]);
                }
            }
        }
    });
}

QuitSignals::~QuitSignals()
{
    for (std::size_t i = 0; i < std::size(handled); ++i) {
        if (replaced[i]) {
            ::sigaction(handled[i], &previous[i], nullptr);
            replaced[i] = false;
        }
    }
    notifier_.reset();
    if (pipe_[0] >= 0) {
        writeEnd = -1;
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }
}

} // namespace nocturo::platform
