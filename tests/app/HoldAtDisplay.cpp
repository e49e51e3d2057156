// Preloaded into the application by the signals test: holds the process at its first XOpenDisplay (made
// while the application object is being built) until the test lets it go. On arrival it makes the file
// "held" in the folder named by NOCTURO_TEST_HOLD; it goes on once the test has made "go" there.
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>

struct _XDisplay;

extern "C" _XDisplay* XOpenDisplay(const char* name)
{
    static bool held = false;
    const char* folder = std::getenv("NOCTURO_TEST_HOLD");
    if (folder != nullptr && !std::exchange(held, true)) {
        const std::string here = std::string(folder) + "/held";
        const std::string go = std::string(folder) + "/go";
        const int fd = ::open(here.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
        }
        // A signal may come meanwhile: that is the point of holding here.
        const timespec pause { 0, 10'000'000 };
        while (::access(go.c_str(), F_OK) != 0) {
            ::nanosleep(&pause, nullptr);
        }
    }
    using Open = _XDisplay* (*)(const char*);
    static const auto real = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "XOpenDisplay"));
    return real != nullptr ? real(name) : nullptr;
}
