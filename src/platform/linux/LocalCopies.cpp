/*
 * Lets copies of the application run by one user find each other and exchange short line messages
 * over Unix sockets in a private folder. An enrolled copy listens on "<pid>.sock" there, greets
 * each caller with "nocturo " plus its build text, then reads one request: "quit" or "post
 * <name>". others() scans the folder, checks that each listener really is that user's process,
 * pins it with a process descriptor and wraps it as a Peer. post() delivers a name to this copy's
 * observers and sends it to every other copy, while tryTakeTurn() holds an exclusive lock file.
 * The constructor prepares the folder, and if that fails every call answers empty.
 */
#include "platform/linux/LocalCopies.h"

#include <QLocalSocket>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <utility>

#include "async/Executor.h"
#include "platform/linux/LocalLines.h"
#include "platform/posix/CallbackSocket.h"

namespace nocturo::platform {

namespace {

// A copy that does not greet within this long is stalled; launch must not wait on it for longer. A copy
// still starting up greets only once its start-up work is done, which on a busy machine takes seconds:
// taken for stalled, it would be joined by a second copy instead of being shown.
constexpr int greetingTimeoutMs = 5000;
// A caller that has not sent its request by then is dropped, so a stalled peer cannot hold a slot.
constexpr int requestTimeoutMs = 5000;
// readLine gives up once a line grows past this: a line of 256 bytes followed by a newline is
// accepted, while a 257th byte that is not a newline ends the loop with nothing. The same bound
// limits incoming requests.
constexpr std::size_t maxLineBytes = 256;
constexpr std::size_t maxBuildBytes = 64;
constexpr const char* greetingPrefix = "nocturo ";
constexpr const char* socketSuffix = ".sock";

// Sole owner of a descriptor, closed on destruction. Move assignment swaps, so the descriptor this
// object held closes when the moved-from object dies.
class Fd {
public:
    explicit Fd(int fd = -1)
        : fd_(fd)
    {
    }
    Fd(Fd&& other) noexcept
        : fd_(std::exchange(other.fd_, -1))
    {
    }
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Fd()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// SO_PEERCRED gives the uid and pid of the process at the socket's other end as of the connection.
std::optional<ucred> peerOf(int fd)
{
    ucred credentials {};
    socklen_t size = sizeof(credentials);
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return std::nullopt;
    }
    return credentials;
}

// Only stale means the file exists with no listener, so a caller may delete it. Every other
// failure leaves the file in place.
enum class Reach { connected, stale, unreachable };

// Connects to a copy's socket and checks that the listener is this user's process `pid`.
Reach connectTo(const std::string& path, int pid, Fd& out)
{
    sockaddr_un address {};
    if (path.size() >= sizeof(address.sun_path)) {
        return Reach::unreachable;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        return Reach::unreachable;
    }
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // Nobody listens: the copy that made it is gone.
        return errno == ECONNREFUSED ? Reach::stale : Reach::unreachable;
    }
    const auto peer = peerOf(fd.get());
    // The listener must belong to this user and have the very pid the file is named after, or the
    // file names someone else.
    if (!peer || peer->uid != ::geteuid() || peer->pid != pid) {
        return Reach::unreachable;
    }
    out = std::move(fd);
    return Reach::connected;
}

// Reads one byte at a time so nothing past the newline is taken from the socket. A single deadline
// covers all polls, which bounds the whole wait. A timeout, end of stream or error gives nothing.
std::optional<std::string> readLine(int fd, int timeoutMs)
{
    using Steady = std::chrono::steady_clock;
    const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
    std::string line;
    while (line.size() <= maxLineBytes) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
        pollfd watch { fd, POLLIN, 0 };
        // An overdue deadline is clamped to 0, so poll checks once without waiting.
        const int ready = ::poll(&watch, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::nullopt;
        }
        char c = 0;
        const ssize_t n = ::recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return std::nullopt;
        }
        if (c == '\n') {
            return line;
        }
        line.push_back(c);
    }
    return std::nullopt;
}

// Pid 0 means this process. readlink does not add a terminator, and a result that fills all 4096
// bytes may be cut short, so it is refused.
std::optional<std::string> executableOf(int pid)
{
    const std::string link = pid == 0 ? "/proc/self/exe" : "/proc/" + std::to_string(pid) + "/exe";
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
        return std::nullopt;
    }
    target.resize(static_cast<std::size_t>(n));
    return target;
}

// "<digits>.sock" names a copy; anything else in the folder is not ours to touch.
std::optional<std::optional<std::string>> greetingOf(const std::optional<std::string>& line)
{
    // The outer empty means no line arrived or it is not a greeting. The inner value is the build,
    // empty when the greeting names none.
    return line ? LocalCopies::parseGreeting(*line) : std::nullopt;
}

// Accepts one to nine digits before ".sock", so the number always fits an int. For example,
// "4711.sock" gives 4711, while "0.sock", "12a.sock" and "turn.lock" give nothing.
std::optional<int> pidOfSocketName(const std::string& name)
{
    const std::string suffix(socketSuffix);
    if (name.size() <= suffix.size() || name.size() > suffix.size() + 9
        || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return std::nullopt;
    }
    int pid = 0;
    for (std::size_t i = 0; i + suffix.size() < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return std::nullopt;
        }
        pid = pid * 10 + (name[i] - '0');
    }
    return pid > 0 ? std::optional<int>(pid) : std::nullopt;
}

// Sends one request line to the copy listening at `path`, after its greeting.
bool request(const std::string& path, int pid, const std::string& line)
{
    // The line goes out only after a valid greeting, so a copy that stays silent for 5 s gets
    // nothing. Any failure returns false.
    Fd fd;
    return connectTo(path, pid, fd) == Reach::connected
        && greetingOf(readLine(fd.get(), greetingTimeoutMs)).has_value()
        && CallbackSocket::sendAll(fd.get(), line + "\n");
}

// Another copy. Signals go through a process file descriptor taken while the copy held our
// connection, so they can never reach a process that later got the same number.
class Peer final : public RunningApplication {
public:
    Peer(int pid, Fd pidfd, std::string path, std::optional<std::string> location,
        std::optional<std::string> build)
        : pid_(pid)
        , pidfd_(std::move(pidfd))
        , path_(std::move(path))
        , location_(std::move(location))
        , build_(std::move(build))
    {
    }

    int processId() const override { return pid_; }
    std::optional<std::string> location() const override { return location_; }
    std::optional<std::string> buildText() const override { return build_; }

    // A polite request over a fresh connection. Whether it was delivered is not checked.
    void terminate() override { request(path_, pid_, "quit"); }
    // SIGKILL goes only to a process that has not already ended, through the descriptor taken in
    // others().
    void forceTerminate() override
    {
        if (!isTerminated()) {
            ::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0);
        }
    }
    bool isTerminated() const override
    {
        pollfd watch { pidfd_.get(), POLLIN, 0 };
        return ::poll(&watch, 1, 0) > 0; // a process descriptor turns readable when the process ends
    }

private:
    int pid_;
    Fd pidfd_;
    std::string path_;
    std::optional<std::string> location_;
    std::optional<std::string> build_;
};

} // namespace

// State shared by LocalCopies and the callbacks of its listener. Delivery to observers always
// happens through later(), on the current executor.
struct LocalCopies::Impl {
    Options options;
    std::string directory;
    bool ready = false;
    std::unique_ptr<LocalLineServer> server;
    // Each entry is weak: the token from observe() owns the handler, so dropping the token
    // unsubscribes it. Dead entries are pruned when their name is delivered.
    std::multimap<std::string, std::weak_ptr<std::function<void()>>> observers;
    // Posted tasks hold this only weakly and check it before running, so a task that runs after
    // Impl is gone does nothing.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    // alive is cleared first. The accepted sockets are then disconnected before abort, so none of
    // their callbacks, which capture this, can run during teardown.
    ~Impl()
    {
        *alive = false;
        if (server) {
            server->close(); // also removes the socket file
            for (QLocalSocket* socket : server->findChildren<QLocalSocket*>()) {
                socket->disconnect();
                socket->abort();
            }
        }
    }

    std::string pathOf(int pid) const { return directory + "/" + std::to_string(pid) + socketSuffix; }

    // By default the folder is "copies" under CallbackSocket::directory(), and both folders are
    // prepared as private. A directory given in the options replaces both.
    bool prepare()
    {
        if (options.directory.empty()) {
            const auto parent = CallbackSocket::directory();
            if (!parent || !CallbackSocket::preparePrivateDirectory(*parent)) {
                return false;
            }
            directory = *parent + "/copies";
        } else {
            directory = options.directory;
        }
        return CallbackSocket::preparePrivateDirectory(directory);
    }

    bool listen()
    {
        // The socket is named after this process's pid, the name other copies derive from the
        // folder listing.
        server = LocalLines::listen(pathOf(static_cast<int>(::getpid())), [this](QLocalSocket* socket) {
            socket->write(QByteArray::fromStdString(greetingPrefix + options.build + "\n"));
            LocalLines::readOne(
                socket, maxLineBytes, requestTimeoutMs, [this](const std::string& line) { handle(line); });
        });
        return server != nullptr;
    }

    void handle(const std::string& line)
    {
        const auto asked = LocalCopies::parseRequest(line);
        if (!asked) {
            return;
        }
        // Quit is deferred to the executor instead of running inside the socket's read callback.
        if (asked->kind == Request::quit) {
            later([this] {
                if (options.onTerminateRequest) {
                    options.onTerminateRequest();
                }
            });
        } else {
            deliver(asked->name);
        }
    }

    void deliver(const std::string& name)
    {
        // Live handlers are gathered before any is called, so a handler that observes or drops a
        // token cannot disturb the iteration over the multimap.
        later([this, name] {
            std::vector<std::shared_ptr<std::function<void()>>> handlers;
            for (auto [it, end] = observers.equal_range(name); it != end;) {
                if (auto handler = it->second.lock()) {
                    handlers.push_back(std::move(handler));
                    ++it;
                } else {
                    it = observers.erase(it);
                }
            }
            for (const auto& handler : handlers) {
                (*handler)();
            }
        });
    }

    void later(std::function<void()> fn)
    {
        async::Executor::current().post([alive = std::weak_ptr<bool>(alive), fn = std::move(fn)] {
            if (const auto stillAlive = alive.lock(); stillAlive && *stillAlive) {
                fn();
            }
        });
    }

    // The pids of every registered copy but this one; files of copies that are gone are removed.
    std::vector<int> otherPids()
    {
        std::vector<int> pids;
        DIR* dir = ::opendir(directory.c_str());
        if (!dir) {
            return pids;
        }
        const int self = static_cast<int>(::getpid());
        // Any entry that parses as a socket name counts, whether or not it still listens. others()
        // sorts out the stale ones.
        while (const dirent* entry = ::readdir(dir)) {
            const auto pid = pidOfSocketName(entry->d_name);
            if (pid && *pid != self) {
                pids.push_back(*pid);
            }
        }
        ::closedir(dir);
        return pids;
    }
};

LocalCopies::LocalCopies(Options options)
    : impl_(std::make_unique<Impl>())
{
    impl_->options = std::move(options);
    // When preparation fails, ready stays false, and applicationId, others, tryTakeTurn, enroll
    // and post all answer empty or do nothing.
    impl_->ready = impl_->prepare();
}

LocalCopies::~LocalCopies() = default;

std::optional<std::string> LocalCopies::applicationId() const
{
    return impl_->ready ? std::optional<std::string>(impl_->options.applicationId) : std::nullopt;
}

int LocalCopies::processId() const
{
    return static_cast<int>(::getpid());
}

std::optional<std::string> LocalCopies::location() const
{
    return executableOf(0);
}

std::optional<std::string> LocalCopies::buildText() const
{
    return impl_->options.build.empty() ? std::nullopt : std::optional<std::string>(impl_->options.build);
}

std::vector<std::shared_ptr<RunningApplication>> LocalCopies::others()
{
    std::vector<std::shared_ptr<RunningApplication>> copies;
    if (!impl_->ready) {
        return copies;
    }
    for (const int pid : impl_->otherPids()) {
        const std::string path = impl_->pathOf(pid);
        Fd fd;
        const Reach reach = connectTo(path, pid, fd);
        // Removing a socket nobody listens on spares later scans the refused connection.
        if (reach == Reach::stale) {
            ::unlink(path.c_str());
        }
        if (reach != Reach::connected) {
            continue;
        }
        // If pidfd_open fails, for example because the process already ended, the copy is skipped.
        Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
        // Still connected after taking the descriptor: it names the process that answered.
        pollfd hangup { fd.get(), POLLRDHUP, 0 };
        if (!pidfd || ::poll(&hangup, 1, 0) != 0) {
            continue;
        }
        // The greeting is read last. A copy silent for 5 s is left out of the list, not reported.
        const auto build = greetingOf(readLine(fd.get(), greetingTimeoutMs));
        if (!build) {
            continue;
        }
        copies.push_back(std::make_shared<Peer>(pid, std::move(pidfd), path, executableOf(pid), *build));
    }
    return copies;
}

std::shared_ptr<void> LocalCopies::tryTakeTurn()
{
    if (!impl_->ready) {
        return nullptr;
    }
    const std::string path = impl_->directory + "/turn.lock";
    // O_NOFOLLOW refuses a symbolic link in place of the lock file. The file is created readable
    // only by this user.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return nullptr;
    }
    // Non-blocking: while another copy holds the lock, this returns null at once instead of
    // waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    // Closing the file lets go of the lock, also when the process ends.
    return std::shared_ptr<void>(new int(fd), [](int* held) {
        ::close(*held);
        delete held;
    });
}

bool LocalCopies::enroll()
{
    // Calling it again once the server exists returns true without listening a second time.
    return impl_->server || (impl_->ready && impl_->listen());
}

std::optional<LocalCopies::Request> LocalCopies::parseRequest(std::string_view line)
{
    constexpr std::string_view post = "post ";
    if (line == "quit") {
        return Request { Request::quit, {} };
    }
    // "post " must be followed directly by an acceptable name: "post  a" fails, because the name
    // would begin with a space.
    if (line.substr(0, post.size()) == post && acceptsName(std::string(line.substr(post.size())))) {
        return Request { Request::post, std::string(line.substr(post.size())) };
    }
    return std::nullopt;
}

std::optional<std::optional<std::string>> LocalCopies::parseGreeting(std::string_view line)
{
    const std::string_view prefix(greetingPrefix);
    if (line.substr(0, prefix.size()) != prefix) {
        return std::nullopt;
    }
    const std::string_view build = line.substr(prefix.size());
    // "nocturo abc" gives "abc", "nocturo " gives a greeting without a build, and "hello" gives
    // nothing.
    return build.empty() ? std::optional<std::string>() : std::optional<std::string>(build);
}

bool LocalCopies::acceptsName(const std::string& name)
{
    if (name.empty() || name.size() > maxNameBytes) {
        return false;
    }
    for (const char c : name) {
        // Only printable ASCII without the space is allowed, which keeps a name a single token on
        // one line.
        if (c < '!' || c > '~') {
            return false;
        }
    }
    return true;
}

void LocalCopies::post(const std::string& name)
{
    if (!acceptsName(name) || !impl_->ready) {
        return;
    }
    // This copy hears it directly: its own listener runs on this very thread.
    impl_->deliver(name);
    for (const int pid : impl_->otherPids()) {
        // Each send runs on the calling thread and may wait up to the greeting timeout per copy.
        // Failures are ignored.
        request(impl_->pathOf(pid), pid, "post " + name);
    }
}

Broadcast::Token LocalCopies::observe(const std::string& name, std::function<void()> handler)
{
    auto token = std::make_shared<std::function<void()>>(std::move(handler));
    // The same name may be observed many times. Each token keeps its own entry alive.
    impl_->observers.emplace(name, token);
    return token;
}

} // namespace nocturo::platform
