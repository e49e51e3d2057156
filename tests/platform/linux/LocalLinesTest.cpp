// The user-private local sockets (the single-copy registry and the sign-in callback) take their
// requests through LocalLines.
#include "platform/linux/LocalLines.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLocalSocket>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "support/QtLoop.h"
#include "support/ScratchFolder.h"

namespace nocturo::platform {
namespace {

// A client connected to the local socket at `path`; -1 when nobody listens there.
int connectTo(const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Counts the wake-ups a listener's socket notifier has delivered: each is a try to accept.
class ListenerWakeUps final : public QObject {
public:
    explicit ListenerWakeUps(const QObject* listener)
        : listener_(listener)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (event->type() == QEvent::SockAct && receiver->parent() == listener_) {
            ++count;
        }
        return false;
    }

private:
    const QObject* listener_;
};

TEST(LocalLinesTest, KeepsListeningAfterRunningOutOfDescriptors)
{
    test::ScratchFolder folder;
    const std::string path = (std::filesystem::path(folder.path()) / "socket").string();
    int handed = 0;
    auto server = LocalLines::listen(path, [&](QLocalSocket* socket) {
        ++handed;
        socket->abort();
        socket->deleteLater();
    });
    ASSERT_TRUE(server);

    // A connection comes while the process may open no descriptor: it cannot be accepted yet.
    const int early = connectTo(path);
    ASSERT_GE(early, 0);
    rlimit saved {};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    // No new descriptor, yet room for the event loop's poll, which fails when it watches more
    // descriptors than the limit.
    const int lowestFree = ::dup(0);
    ::close(lowestFree);
    rlimit none = saved;
    none.rlim_cur = static_cast<rlim_t>(lowestFree);
    ListenerWakeUps wakeUps(server.get());
    ::setrlimit(RLIMIT_NOFILE, &none);
    // The listener has tried, and failed, to take it.
    const bool tried = test::spinUntil([&] { return wakeUps.count > 0; });
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(tried);
    EXPECT_EQ(handed, 0);

    // Once descriptors are there again, it is taken, and so is a new one.
    EXPECT_TRUE(test::spinUntil([&] { return handed == 1; }));
    const int late = connectTo(path);
    EXPECT_GE(late, 0) << "still listening";
    EXPECT_TRUE(test::spinUntil([&] { return handed == 2; }));
    ::close(early);
    ::close(late);
}

} // namespace
} // namespace nocturo::platform
