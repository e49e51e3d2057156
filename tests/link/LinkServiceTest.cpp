// The link end to end: the Qt TLS server on its own thread, advertised through the Avahi daemon of the
// test services, with `openssl s_client` as the phone.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

#include "base/Encoding.h"
#include "base/Json.h"
#include "link/LinkServer.h"
#include "link/MacSharing.h"
#include "platform/MemoryDefaults.h"
#include "platform/linux/AvahiAdvertiser.h"
#include "platform/qt/QtExecutor.h"
#include "platform/qt/QtLinkTransport.h"
#include "support/InMemorySecretStore.h"
#include "support/Poll.h"
#include "support/ScopedEnv.h"

// How many accepts of this process have failed for want of a descriptor. The server's accepting
// leaves no other trace, so every accept goes through here: a test sees the server stop.
std::atomic<int> acceptsOutOfDescriptors = 0;

extern "C" int accept4(int fd, sockaddr* address, socklen_t* length, int flags)
{
    using Accept = int (*)(int, sockaddr*, socklen_t*, int);
    static const auto next = reinterpret_cast<Accept>(dlsym(RTLD_NEXT, "accept4"));
    const int result = next(fd, address, length, flags);
    if (result < 0 && errno == EMFILE) {
        ++acceptsOutOfDescriptors;
    }
    return result;
}

namespace nocturo {
namespace {

using namespace std::chrono_literals;

const QByteArray unavailable = "{\"v\":1,\"unavailable\":true}\n";
const std::string waiting = "Check that the Avahi daemon is running 0";

// How long a test waits for a phone or for the server before it fails: the tests' one wait limit.
constexpr double patience = test::pollLimitMs / 1000.0;

double secondsSince(std::chrono::steady_clock::time_point begin)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// A TCP client on loopback that connects and then says nothing; without `wait` the connection is
// only under way when it returns.
int connectTo(int fd, int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

// The phones connect from 127.0.0.1; a stranger on the network from another loopback address,
// 127.0.0.2 and up, as another host would.
constexpr std::uint32_t stranger = INADDR_LOOPBACK + 1;

int silentClient(int port, bool wait = true, std::uint32_t from = stranger)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0);
    sockaddr_in source {};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(from);
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source), 0);
    const int connected = connectTo(fd, port);
    EXPECT_TRUE(connected == 0 || (!wait && errno == EINPROGRESS));
    return fd;
}

// Strangers that keep `perHost` silent connections open from each of `hosts` addresses until they
// go, opening new ones within 50 ms of the server dropping some (a flood is another test).
class Strangers {
public:
    Strangers(int port, int hosts, int perHost)
    {
        for (int host = 0; host < hosts; ++host) {
            threads_.emplace_back([this, port, host, perHost] { hold(port, stranger + host, perHost); });
        }
    }
    ~Strangers()
    {
        stop_ = true;
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }
    int connects() const { return connects_; }

private:
    void hold(int port, std::uint32_t from, int count)
    {
        std::vector<pollfd> held;
        while (!stop_) {
            while (static_cast<int>(held.size()) < count) {
                held.push_back({ silentClient(port, true, from), POLLIN, 0 });
                ++connects_;
            }
            if (poll(held.data(), held.size(), 20) > 0) {
                for (pollfd& watched : held) {
                    char byte = 0;
                    if (watched.revents != 0 && read(watched.fd, &byte, 1) <= 0) {
                        close(watched.fd);
                        watched.fd = -1;
                    }
                }
                std::erase_if(held, [](const pollfd& watched) { return watched.fd < 0; });
                std::this_thread::sleep_for(50ms);
            }
        }
        for (const pollfd& watched : held) {
            close(watched.fd);
        }
    }

    std::atomic<bool> stop_ = false;
    std::atomic<int> connects_ = 0;
    std::vector<std::thread> threads_;
};

// Seconds from `begin` until the server closes `fd` (end of stream or reset); `limit` if it never does.
double secondsUntilClosed(int fd, std::chrono::steady_clock::time_point begin, double limit)
{
    while (secondsSince(begin) < limit) {
        pollfd watched { fd, POLLIN, 0 };
        if (poll(&watched, 1, 20) > 0) {
            char byte = 0;
            if (read(fd, &byte, 1) <= 0) {
                return secondsSince(begin);
            }
        }
    }
    return limit;
}

// Whether the server still holds `fd` open: a silent client is sent nothing until the server closes it.
bool stillOpen(int fd)
{
    pollfd watched { fd, POLLIN | POLLRDHUP, 0 };
    return poll(&watched, 1, 0) == 0;
}

// Runs the main thread's events until `done` holds; false if it never does within `limit`.
bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
{
    return test::spinUntil(done, static_cast<int>(limit.count()));
}

// Set once this process has advertised through the Avahi daemon's bus.
std::atomic<bool> systemBusUsed = false;

// An advertiser the test speaks for: it hands on the states the test gives.
class ScriptedAdvertiser final : public platform::Advertiser {
public:
    bool available() const override { return true; }
    std::unique_ptr<Registration> advertise(
        const std::string&, const std::string&, std::uint16_t, std::function<void(State)> onState) override
    {
        std::lock_guard lock(mutex_);
        onState_ = std::move(onState);
        return std::make_unique<Registration>();
    }
    // False until the listener has asked to be advertised.
    bool report(State state)
    {
        std::lock_guard lock(mutex_);
        if (onState_) {
            onState_(state);
        }
        return static_cast<bool>(onState_);
    }

private:
    std::mutex mutex_;
    std::function<void(State)> onState_;
};

// The Avahi advertiser (or `inner`), with what it reports to the listener written into `log` as it
// happens.
class LoggedAdvertiser final : public platform::Advertiser {
    platform::AvahiAdvertiser avahi_;

public:
    platform::Advertiser* inner = &avahi_;

    LoggedAdvertiser(std::mutex& mutex, std::vector<std::string>& log)
        : mutex_(mutex)
        , log_(log)
    {
    }

    bool available() const override { return inner->available(); }
    std::unique_ptr<Registration> advertise(const std::string& name, const std::string& type,
        std::uint16_t port, std::function<void(State)> onState) override
    {
        systemBusUsed = systemBusUsed || inner == &avahi_;
        return inner->advertise(name, type, port, [this, onState = std::move(onState)](State state) {
            {
                std::lock_guard lock(mutex_);
                log_.push_back(state == State::waiting ? "advertiser waiting"
                        : state == State::established  ? "advertiser established"
                                                       : "advertiser failed");
            }
            onState(state);
        });
    }

private:
    std::mutex& mutex_;
    std::vector<std::string>& log_;
};

class LinkServiceTest : public testing::Test {
protected:
    LinkServiceTest()
    {
        server.setStateHandler([this](const std::string& text, int peers) {
            std::lock_guard lock(mutex);
            reports.push_back(text + " " + std::to_string(peers));
            log.push_back(reports.back());
        });
    }
    ~LinkServiceTest() override
    {
        for (QProcess* phone : phones) {
            phone->kill();
            phone->waitForFinished();
            delete phone;
        }
    }

    // Waits until the last report is `text`.
    bool reported(const std::string& text, std::chrono::milliseconds limit = 10s)
    {
        if (until(
                [&] {
                    std::lock_guard lock(mutex);
                    return !reports.empty() && reports.back() == text;
                },
                limit)) {
            return true;
        }
        std::lock_guard lock(mutex);
        ADD_FAILURE() << "last report: " << (reports.empty() ? "none" : reports.back());
        return false;
    }

    std::vector<std::string> logged()
    {
        std::lock_guard lock(mutex);
        return log;
    }

    // The port the service named `name` is advertised on, as a browser on the network finds it; 0 if
    // it finds none.
    int browseOnce(const std::string& name)
    {
        QProcess browse;
        browse.start("avahi-browse", { "-r", "-t", "-p", "_duskward._tcp" });
        browse.waitForFinished(10'000);
        for (const QByteArray& line : browse.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> fields = line.split(';');
            if (fields.size() >= 9 && fields[0] == "=" && fields[3].toStdString() == name
                && fields[4] == "_duskward._tcp") {
                return fields[8].toInt();
            }
        }
        return 0;
    }

    // Browses until the service named `name` is found; its port, or 0 if it never is.
    int browsePort(const std::string& name)
    {
        int port = 0;
        test::pollUntil([&] { return (port = browseOnce(name)) > 0; });
        return port;
    }

    QProcess* phone(int port, const LinkCredential& credential, const QString& identity = "duskward-link-v1",
        const QString& version = "-tls1_2")
    {
        auto* process = new QProcess();
        process->start("openssl",
            { "s_client", "-connect", QString("127.0.0.1:%1").arg(port), version, "-cipher",
                "PSK-AES128-GCM-SHA256", "-psk", QString::fromStdString(base::hexEncode(credential.key)),
                "-psk_identity", identity, "-quiet", "-ign_eof" });
        process->waitForStarted();
        phones.push_back(process);
        return process;
    }

    // Seconds until a phone with the right key reads its first line, trying again at once whenever a
    // try ends without one, as the phone app does; `limit` when it never does.
    double secondsToFirstLine(int port, double limit)
    {
        const auto begin = std::chrono::steady_clock::now();
        while (secondsSince(begin) < limit) {
            QProcess* process = phone(port, credential);
            while (secondsSince(begin) < limit && !process->canReadLine()
                && process->state() != QProcess::NotRunning) {
                process->waitForReadyRead(20);
            }
            if (process->canReadLine()) {
                return secondsSince(begin);
            }
            process->kill();
            process->waitForFinished();
        }
        return limit;
    }

    static QByteArray line(QProcess* process)
    {
        for (int i = 0; i < 100 && !process->canReadLine(); ++i) {
            process->waitForReadyRead(100);
        }
        return process->readLine();
    }

    LinkSnapshot snapshot(double minutes)
    {
        LinkSnapshot s;
        s.capturedAt
            = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
        s.day = "2026-03-01";
        s.timezone = "America/Sao_Paulo";
        s.minutes = minutes;
        s.limit = 120;
        s.clients = { { "claude", true } };
        return s;
    }

    std::mutex mutex;
    std::vector<std::string> reports;
    // The reports and the advertiser's states, in the order they happened.
    std::vector<std::string> log;
    LoggedAdvertiser advertiser { mutex, log };
    platform::QtLinkTransport transport { advertiser };
    LinkServer server { transport };
    std::vector<QProcess*> phones;
    const LinkCredential credential = LinkCredential::generate();
};

TEST_F(LinkServiceTest, PairedPhoneReadsTheDayAndOthersCannot)
{
    server.start(credential);
    ASSERT_TRUE(reported("Ready for your iPhone 0"));
    const int port = browsePort(credential.id);
    ASSERT_GT(port, 0);

    QProcess* paired = phone(port, credential);
    ASSERT_TRUE(reported("Connected to your iPhone 1"));
    EXPECT_EQ(line(paired), unavailable);

    const LinkSnapshot day = snapshot(42);
    server.publish(day);
    EXPECT_EQ(base::decodeJsonText<LinkSnapshot>(line(paired).toStdString()), day);

    // A wrong key, a wrong identity or another protocol version never gets a line.
    const LinkCredential stranger = LinkCredential::generate();
    for (QProcess* intruder : { phone(port, stranger), phone(port, credential, "duskward-link-v2"),
             phone(port, credential, "duskward-link-v1", "-tls1_3") }) {
        EXPECT_TRUE(intruder->waitForFinished(10'000));
        EXPECT_FALSE(intruder->readAllStandardOutput().contains("\"v\":1"));
    }
    EXPECT_TRUE(reported("Connected to your iPhone 1"));

    // Anything the phone writes ends its connection.
    paired->write("x\n");
    EXPECT_TRUE(reported("Ready for your iPhone 0"));

    server.stop();
    EXPECT_TRUE(reported("Computer sharing is off 0"));
}

TEST_F(LinkServiceTest, SessionsAreNeverResumed)
{
    server.start(credential);
    ASSERT_TRUE(reported("Ready for your iPhone 0"));
    const int port = browsePort(credential.id);
    ASSERT_GT(port, 0);

    QProcess phone;
    phone.start("openssl",
        { "s_client", "-connect", QString("127.0.0.1:%1").arg(port), "-tls1_2", "-cipher",
            "PSK-AES128-GCM-SHA256", "-psk", QString::fromStdString(base::hexEncode(credential.key)),
            "-psk_identity", "duskward-link-v1", "-reconnect" });
    phone.closeWriteChannel();
    ASSERT_TRUE(phone.waitForFinished(30'000));
    const QByteArray output = phone.readAllStandardOutput();
    EXPECT_TRUE(output.contains("New, TLSv1.2, Cipher is PSK-AES128-GCM-SHA256")) << output.toStdString();
    EXPECT_FALSE(output.contains("Reused,")) << output.toStdString();
}

TEST_F(LinkServiceTest, AFloodOfConnectionsNeverKeepsAPhoneOut)
{
    server.start(credential);
    ASSERT_TRUE(reported("Ready for your iPhone 0"));
    const int port = browsePort(credential.id);
    ASSERT_GT(port, 0);

    // A connection the server closes when its own 8 s are up; a phone that is never kept out reads its
    // line before that, however slow the machine. From a host of its own: a newcomer from the flood's
    // host is turned away at once while the server still counts that host's share of handshakes.
    const std::uint32_t witnessHost = stranger + 1;
    const int witness = silentClient(port, true, witnessHost);
    // A hundred connections at once that say nothing, held for half a second and then dropped.
    std::thread flood([port] {
        std::vector<int> fds;
        for (int i = 0; i < 100; ++i) {
            fds.push_back(silentClient(port, false));
        }
        std::this_thread::sleep_for(500ms);
        for (int fd : fds) {
            close(fd);
        }
    });
    const double during = secondsToFirstLine(port, patience);
    flood.join();
    RecordProperty("secondsToConnectDuringFlood", std::to_string(during));
    EXPECT_LT(during, patience) << "no phone got in";
    EXPECT_TRUE(stillOpen(witness)) << "a phone got in only once the server's time limit had passed";
    close(witness);

    const int later = silentClient(port, true, witnessHost);
    const double after = secondsToFirstLine(port, patience);
    RecordProperty("secondsToConnectAfterFlood", std::to_string(after));
    EXPECT_LT(after, patience) << "no phone got in";
    EXPECT_TRUE(stillOpen(later)) << "a phone got in only once the server's time limit had passed";
    close(later);
}

TEST_F(LinkServiceTest, SilentConnectionsAreDroppedAfterEightSecondsAndHoldNoPhonesPlace)
{
    server.start(credential);
    ASSERT_TRUE(reported("Ready for your iPhone 0"));
    const int port = browsePort(credential.id);
    ASSERT_GT(port, 0);

    const auto begin = std::chrono::steady_clock::now();
    std::vector<int> silent;
    for (int i = 0; i < 4; ++i) {
        silent.push_back(silentClient(port));
    }
    // Only a finished handshake takes one of the four places: the phone gets in beside them, while
    // the server still holds them.
    EXPECT_LT(secondsToFirstLine(port, patience), patience);
    EXPECT_TRUE(stillOpen(silent.back())) << "the phone got in only once the silent ones were dropped";

    // The server drops them by itself (after how long is tested on virtual time).
    for (int fd : silent) {
        const double closed = secondsUntilClosed(fd, begin, patience);
        RecordProperty("secondsUntilSilentClosed", std::to_string(closed));
        EXPECT_LT(closed, patience);
        close(fd);
    }
}

TEST_F(LinkServiceTest, StrangersOnTheNetworkNeverKeepAPairedPhoneOut)
{
    server.start(credential);
    ASSERT_TRUE(reported("Ready for your iPhone 0"));
    const int port = browsePort(credential.id);
    ASSERT_GT(port, 0);

    // One stranger, then six, each holding more silent connections than the server gives a host, and
    // opening another the moment one is dropped. Meanwhile the phone connects, reads its first line
    // and leaves, again and again.
    for (const int hosts : { 1, 6 }) {
        Strangers strangers(port, hosts, LinkServer::handshakesPerHost + 2);
        const auto begin = std::chrono::steady_clock::now();
        int tries = 0;
        int lines = 0;
        while (secondsSince(begin) < 10) {
            QProcess* process = phone(port, credential);
            ++tries;
            lines += line(process).isEmpty() ? 0 : 1;
            process->kill();
            process->waitForFinished();
        }
        RecordProperty("phoneConnectsAmong" + std::to_string(hosts) + "Strangers",
            std::to_string(lines) + " of " + std::to_string(tries) + " ("
                + std::to_string(strangers.connects()) + " stranger connects)");
        EXPECT_GE(lines, tries - 1) << hosts << " strangers";
        EXPECT_GE(tries, 3) << hosts << " strangers";
    }
}

// A second network namespace joined to this one by a virtual cable: phones there reach the server at
// 192.0.2.1, and pulling the cable makes them vanish without a word (no FIN, no reset).
class OtherNetwork {
public:
    OtherNetwork()
    {
        const std::string id = std::to_string(getpid());
        ok_ = run("ip netns add " + name_)
            && run("ip link add " + here_ + " type veth peer name " + there_ + " netns " + name_)
            && run("ip addr add 192.0.2.1/24 dev " + here_) && run("ip link set " + here_ + " up")
            && in("ip addr add 192.0.2.2/24 dev " + there_) && in("ip link set " + there_ + " up");
    }
    ~OtherNetwork()
    {
        run("ip netns del " + name_);
        run("ip link del " + here_ + " 2>/dev/null");
    }
    bool ok() const { return ok_; }
    // `program` with `arguments`, run in the other network.
    QStringList command(const QString& program, QStringList arguments) const
    {
        arguments.prepend(program);
        arguments.prepend(QString::fromStdString(name_));
        arguments.prepend("exec");
        arguments.prepend("netns");
        return arguments;
    }
    bool pullTheCable() const { return in("ip link set " + there_ + " down"); }

private:
    static bool run(const std::string& command) { return std::system(command.c_str()) == 0; }
    bool in(const std::string& command) const { return run("ip netns exec " + name_ + " " + command); }

    const std::string name_ = "nocturo-phones-" + std::to_string(getpid());
    const std::string here_ = "np" + std::to_string(getpid()) + "a";
    const std::string there_ = "np" + std::to_string(getpid()) + "b";
    bool ok_ = false;
};

TEST_F(LinkServiceTest, PhonesThatVanishGiveUpTheirPlacesWithinHalfAMinute)
{
    OtherNetwork network;
    ASSERT_TRUE(network.ok());
    server.start(credential);
    ASSERT_TRUE(reported("Ready for your iPhone 0"));
    const int port = browsePort(credential.id);
    ASSERT_GT(port, 0);

    for (int i = 0; i < 4; ++i) {
        auto* process = new QProcess();
        phones.push_back(process);
        process->start("ip",
            network.command("openssl",
                { "s_client", "-connect", QString("192.0.2.1:%1").arg(port), "-tls1_2", "-cipher",
                    "PSK-AES128-GCM-SHA256", "-psk", QString::fromStdString(base::hexEncode(credential.key)),
                    "-psk_identity", "duskward-link-v1", "-quiet", "-ign_eof" }));
        ASSERT_EQ(line(process), unavailable);
    }
    ASSERT_TRUE(reported("Connected to your iPhone 4"));

    // The day keeps coming every ten seconds, as it does while signed out, so a line is in flight.
    ASSERT_TRUE(network.pullTheCable());
    const auto begin = std::chrono::steady_clock::now();
    double published = -10;
    const bool freed = until(
        [&] {
            if (secondsSince(begin) - published >= 10) {
                published = secondsSince(begin);
                server.publish(snapshot(published));
            }
            std::lock_guard lock(mutex);
            return reports.back() == "Ready for your iPhone 0";
        },
        60s);
    const double held = secondsSince(begin);
    RecordProperty("secondsAVanishedPhoneHoldsAPlace", std::to_string(held));
    EXPECT_TRUE(freed);
    EXPECT_LT(held, 35);
    EXPECT_LT(secondsToFirstLine(port, patience), patience);
}

TEST_F(LinkServiceTest, AcceptingResumesAfterRunningOutOfDescriptors)
{
    server.start(credential);
    ASSERT_TRUE(reported("Ready for your iPhone 0"));
    const int port = browsePort(credential.id);
    ASSERT_GT(port, 0);

    // While the process may open no descriptor, a connection arrives: the server fails to accept it
    // and stops accepting. (The wait opens nothing.)
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    rlimit saved {};
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit none = saved;
    none.rlim_cur = 0;
    const int failedBefore = acceptsOutOfDescriptors;
    setrlimit(RLIMIT_NOFILE, &none);
    const int connected = connectTo(fd, port);
    const bool failed = test::pollUntil([&] { return acceptsOutOfDescriptors > failedBefore; });
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_EQ(connected, 0);
    ASSERT_TRUE(failed) << "the server never tried to accept while out of descriptors";

    // Once descriptors are there again, it accepts again by itself.
    EXPECT_LT(secondsToFirstLine(port, patience), patience);
    close(fd);
}

TEST_F(LinkServiceTest, ReadyOnlyOnceTheServiceIsAdvertised)
{
    server.start(credential);
    ASSERT_TRUE(reported("Ready for your iPhone 0"));
    EXPECT_EQ(logged(),
        (std::vector<std::string> { waiting, "advertiser established", "Ready for your iPhone 0" }));
    // A phone browsing now finds it at the first try.
    EXPECT_GT(browseOnce(credential.id), 0);
}

TEST_F(LinkServiceTest, StateFollowsTheAdvertisementAsTheDaemonComesAndGoes)
{
    using State = platform::Advertiser::State;
    ScriptedAdvertiser scripted;
    advertiser.inner = &scripted;
    server.start(credential);
    ASSERT_TRUE(until([&] { return scripted.report(State::waiting); }));

    const std::pair<State, std::string> steps[] = {
        { State::waiting, waiting }, // no daemon yet
        { State::established, "Ready for your iPhone 0" }, // it came and registered the name
        { State::waiting, waiting }, // it went away
        { State::established, "Ready for your iPhone 0" },
        { State::failed, "Connection stopped. Try enabling pairing again. 0" }, // the name was refused
    };
    for (const auto& [state, text] : steps) {
        scripted.report(state);
        EXPECT_TRUE(reported(text)) << text;
    }
}

TEST(LinkWithoutSystemBusTest, SharingDoesNotStart)
{
    const test::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
    platform::QtExecutor executor;
    platform::AvahiAdvertiser advertiser;
    platform::QtLinkTransport transport { advertiser };
    platform::MemoryDefaults defaults;
    test::InMemorySecretStore secrets;
    MacSharing sharing(false, { defaults, secrets, &transport }, executor);

    sharing.enable(true);
    const std::string refused = "Sharing over Wi-Fi can't start: this computer's system bus isn't running.";
    EXPECT_TRUE(until([&] { return sharing.detail.get() == refused; })) << sharing.detail.get();
    EXPECT_FALSE(sharing.enabled.get());
    EXPECT_FALSE(defaults.boolean(MacSharing::enabledKey));
}

TEST_F(LinkServiceTest, WaitsWhileNoDaemonCanAdvertiseIt)
{
    if (systemBusUsed) {
        GTEST_SKIP() << "the bus library keeps the first system bus address for the life of the process; "
                        "ctest runs this test in a process of its own";
    }
    // The session bus: a bus on which no discovery daemon runs.
    const test::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS"));
    server.start(credential);
    ASSERT_TRUE(reported(waiting));
    // The client settles what it makes of the bus as it starts: with no daemon's name there, nothing
    // more comes until one appears.
    EXPECT_EQ(logged(), (std::vector<std::string> { "advertiser waiting", waiting }));
}

} // namespace
} // namespace nocturo
