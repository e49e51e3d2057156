#include "platform/qt/QtLinkTransport.h"

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QMetaObject>
#include <QPointer>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslPreSharedKeyAuthenticator>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include "platform/qt/QtExecutor.h"

namespace nocturo::platform {

namespace {

constexpr const char* cipherName = "PSK-AES128-GCM-SHA256";

// After a failed accept (out of descriptors, say) Qt stops accepting; it tries again after this.
constexpr int acceptRetryMs = 250;

QSslConfiguration linkConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2);
    configuration.setCiphers({ QSslCipher(QString::fromLatin1(cipherName)) });
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setSslOption(QSsl::SslOptionDisableSessionTickets, true);
    configuration.setSslOption(QSsl::SslOptionDisableSessionSharing, true);
    configuration.setSslOption(QSsl::SslOptionDisableSessionPersistence, true);
    // Handed to OpenSSL's configuration commands: the one suite at security level 2, TLS 1.2 only.
    configuration.setBackendConfigurationOption("CipherString", QByteArray(cipherName) + ":@SECLEVEL=2");
    configuration.setBackendConfigurationOption("MinProtocol", "TLSv1.2");
    configuration.setBackendConfigurationOption("MaxProtocol", "TLSv1.2");
    return configuration;
}

// A listening TCP socket on every address (IPv6 and IPv4 where there is IPv6), on a port of the
// system's choice; -1 when none can be made.
int listeningSocket()
{
    for (const int family : { AF_INET6, AF_INET }) {
        const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            continue;
        }
        sockaddr_storage address {};
        socklen_t size = 0;
        if (family == AF_INET6) {
            const int no = 0;
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
            in6->sin6_family = AF_INET6;
            in6->sin6_addr = in6addr_any;
            size = sizeof *in6;
        } else {
            auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
            in4->sin_family = AF_INET;
            in4->sin_addr.s_addr = htonl(INADDR_ANY);
            size = sizeof *in4;
        }
        // A deep backlog, so a burst of connections waits for the accept loop instead of being dropped.
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0 && listen(fd, SOMAXCONN) == 0) {
            return fd;
        }
        close(fd);
    }
    return -1;
}

// Hands every accepted socket straight to the link, which counts it toward its phones and times it
// from this moment. Nothing ever waits in the server's own pending queue, so that queue can never
// fill up and stop the accepting.
class AcceptingServer final : public QTcpServer {
public:
    explicit AcceptingServer(std::function<void(qintptr)> accepted)
        : accepted_(std::move(accepted))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override { accepted_(descriptor); }

private:
    std::function<void(qintptr)> accepted_;
};

// The host behind a connected socket, for sharing out handshakes: an IPv4 address (also when it
// comes mapped into IPv6), or the /64 network of an IPv6 address, which one host may hold whole.
std::string peerHostOf(int fd)
{
    sockaddr_storage address {};
    socklen_t size = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return {};
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &in4->sin_addr, text, sizeof text);
        return text;
    }
    if (address.ss_family != AF_INET6) {
        return {};
    }
    in6_addr host = reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&host)) {
        inet_ntop(AF_INET, &host.s6_addr[12], text, sizeof text);
        return text;
    }
    std::fill(std::begin(host.s6_addr) + 8, std::end(host.s6_addr), 0);
    inet_ntop(AF_INET6, &host, text, sizeof text);
    return std::string(text) + "/64";
}

// Runs `fn` on a later turn of the queue, if `object` is still alive then; events of the platform
// never reach their handlers inside the call that caused them.
template <class T> void postWeak(async::Executor& queue, std::weak_ptr<T> object, std::function<void(T&)> fn)
{
    queue.post([object = std::move(object), fn = std::move(fn)] {
        if (auto self = object.lock()) {
            fn(*self);
        }
    });
}

class QtLinkConnection final : public LinkConnection, public std::enable_shared_from_this<QtLinkConnection> {
public:
    QtLinkConnection(QSslSocket* socket, std::string peerHost, async::Executor& queue)
        : socket_(socket)
        , peerHost_(std::move(peerHost))
        , queue_(queue)
    {
    }

    ~QtLinkConnection() override { close(); }

    // Wires the socket's signals; `self` is held weakly so a dropped connection stops reacting.
    void watch()
    {
        std::weak_ptr<QtLinkConnection> weak = shared_from_this();
        QObject::connect(socket_, &QSslSocket::encrypted, &context_, [weak] {
            if (auto self = weak.lock()) {
                self->report(State::ready);
            }
        });
        auto broken = [weak] {
            if (auto self = weak.lock()) {
                self->peerActivity();
                self->finishSend(false);
                self->report(State::failed);
            }
        };
        QObject::connect(socket_, &QSslSocket::errorOccurred, &context_, broken);
        QObject::connect(socket_, &QSslSocket::disconnected, &context_, broken);
        QObject::connect(socket_, &QSslSocket::handshakeInterruptedOnError, &context_, broken);
        QObject::connect(socket_, &QSslSocket::readyRead, &context_, [weak] {
            if (auto self = weak.lock()) {
                self->peerActivity();
            }
        });
        QObject::connect(socket_, &QSslSocket::encryptedBytesWritten, &context_, [weak](qint64 written) {
            if (auto self = weak.lock()) {
                self->unsent_ -= written;
                if (self->unsent_ <= 0) {
                    self->finishSend(true);
                }
            }
        });
    }

    void setStateHandler(std::function<void(State)> handler) override { handler_ = std::move(handler); }
    std::string peerHost() const override { return peerHost_; }
    // The handshake starts only here: a connection turned away is closed without a TLS byte.
    void start() override
    {
        if (socket_) {
            socket_->startServerEncryption();
        }
        report(State::preparing);
    }

    void send(std::string bytes, std::function<void(bool)> done) override
    {
        sendDone_ = std::move(done);
        unsent_ = static_cast<qint64>(bytes.size());
        if (!socket_ || socket_->write(bytes.data(), unsent_) != unsent_) {
            // Completions come on a later turn, never inside the call.
            post([](QtLinkConnection& self) { self.finishSend(false); });
        }
    }

    void receiveOne(std::function<void()> done) override
    {
        receiveDone_ = std::move(done);
        if (socket_
            && (socket_->bytesAvailable() > 0 || socket_->state() != QAbstractSocket::ConnectedState)) {
            post([](QtLinkConnection& self) { self.peerActivity(); });
        }
    }

    void cancel() override
    {
        if (cancelled_) {
            return;
        }
        close();
        report(State::cancelled);
    }

private:
    void post(std::function<void(QtLinkConnection&)> fn)
    {
        postWeak(queue_, weak_from_this(), std::move(fn));
    }

    void report(State state)
    {
        if (cancelled_ && state != State::cancelled) {
            return;
        }
        if (state == State::cancelled) {
            cancelled_ = true;
        }
        if (state == State::failed || state == State::cancelled) {
            if (finished_) {
                return;
            }
            finished_ = true;
        }
        if (handler_) {
            // The handler may drop this connection; keep it alive through the call.
            auto self = shared_from_this();
            handler_(state);
        }
    }

    void peerActivity()
    {
        if (auto done = std::exchange(receiveDone_, nullptr)) {
            done();
        }
    }

    void finishSend(bool ok)
    {
        if (auto done = std::exchange(sendDone_, nullptr)) {
            done(ok);
        }
    }

    void close()
    {
        if (socket_) {
            QObject::disconnect(socket_, nullptr, &context_, nullptr);
            socket_->abort();
            socket_->deleteLater();
            socket_.clear();
        }
    }

    QPointer<QSslSocket> socket_;
    std::string peerHost_;
    async::Executor& queue_;
    QObject context_; // receiver of the socket's signals; they stop with it
    std::function<void(State)> handler_;
    std::function<void(bool)> sendDone_;
    std::function<void()> receiveDone_;
    qint64 unsent_ = 0;
    bool cancelled_ = false;
    bool finished_ = false;
};

class QtLinkListener final : public LinkListener, public std::enable_shared_from_this<QtLinkListener> {
public:
    // Takes `descriptor`, a listening socket made on the caller's thread.
    QtLinkListener(int descriptor, LinkParameters parameters, QSslConfiguration configuration,
        Advertiser& advertiser, async::Executor& queue)
        : descriptor_(descriptor)
        , parameters_(std::move(parameters))
        , configuration_(std::move(configuration))
        , advertiser_(advertiser)
        , queue_(queue)
    {
    }

    ~QtLinkListener() override { close(); }

    void setService(std::string name, std::string type) override
    {
        name_ = std::move(name);
        type_ = std::move(type);
    }
    void setStateHandler(std::function<void(State)> handler) override { stateHandler_ = std::move(handler); }
    void setConnectionHandler(std::function<void(std::shared_ptr<LinkConnection>)> handler) override
    {
        connectionHandler_ = std::move(handler);
    }

    void start() override
    {
        std::weak_ptr<QtLinkListener> weak = shared_from_this();
        server_ = new AcceptingServer([weak](qintptr descriptor) {
            if (auto self = weak.lock()) {
                self->accepted(descriptor);
            } else {
                ::close(static_cast<int>(descriptor));
            }
        });
        QObject::connect(server_, &QTcpServer::acceptError, server_, [server = server_.data()] {
            QTimer::singleShot(acceptRetryMs, server, [server] { server->resumeAccepting(); });
        });
        if (!server_->setSocketDescriptor(std::exchange(descriptor_, -1))) {
            post([](QtLinkListener& self) { self.report(State::failed); });
            return;
        }
        // Phones cannot find it before the advertisement is established: it waits until then, and
        // only the advertiser's report makes it ready.
        post([](QtLinkListener& self) {
            if (!self.heard_) {
                self.wait();
            }
        });
        registration_ = advertiser_.advertise(
            name_, type_, server_->serverPort(), [weak, &queue = queue_](Advertiser::State state) {
                queue.postFromAnyThread([weak, state] {
                    if (auto self = weak.lock()) {
                        self->advertised(state);
                    }
                });
            });
    }

    void cancel() override
    {
        close();
        post([](QtLinkListener& self) { self.report(State::cancelled); });
    }

private:
    void post(std::function<void(QtLinkListener&)> fn) { postWeak(queue_, weak_from_this(), std::move(fn)); }

    void report(State state)
    {
        if (closed_ && state != State::cancelled) {
            return;
        }
        if (stateHandler_) {
            stateHandler_(state);
        }
    }

    void wait()
    {
        if (!std::exchange(waiting_, true)) {
            report(State::waiting);
        }
    }

    void advertised(Advertiser::State state)
    {
        heard_ = true;
        switch (state) {
        case Advertiser::State::waiting:
            wait();
            break;
        case Advertiser::State::established:
            waiting_ = false;
            report(State::ready);
            break;
        case Advertiser::State::failed:
            report(State::failed);
            break;
        }
    }

    void accepted(qintptr descriptor)
    {
        auto* socket = new QSslSocket();
        if (!socket->setSocketDescriptor(descriptor)) {
            ::close(static_cast<int>(descriptor));
            delete socket;
            return;
        }
        socket->setSslConfiguration(configuration_);
        // Only the link's own identity gets the key; anything else fails the handshake.
        const QByteArray identity = QByteArray::fromStdString(parameters_.identity);
        const QByteArray key(reinterpret_cast<const char*>(parameters_.psk.data()),
            static_cast<qsizetype>(parameters_.psk.size()));
        QObject::connect(socket, &QSslSocket::preSharedKeyAuthenticationRequired, socket,
            [identity, key](QSslPreSharedKeyAuthenticator* authenticator) {
                if (authenticator->identity() == identity) {
                    authenticator->setPreSharedKey(key);
                }
            });
        socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        const int fd = static_cast<int>(descriptor);
        const int idle = static_cast<int>(parameters_.keepaliveIdle);
        const int interval = static_cast<int>(parameters_.keepaliveInterval);
        // Bounds both the retransmission of a line and the unanswered keepalive probes.
        const unsigned silence = static_cast<unsigned>(parameters_.silenceLimit * 1000);
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
        setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &silence, sizeof silence);
        auto connection = std::make_shared<QtLinkConnection>(socket, peerHostOf(fd), queue_);
        connection->watch();
        if (connectionHandler_) {
            connectionHandler_(connection);
        } else {
            connection->cancel();
        }
    }

    void close()
    {
        closed_ = true;
        registration_.reset();
        if (server_) {
            server_->close();
            QObject::disconnect(server_, nullptr, nullptr, nullptr);
            server_->deleteLater();
            server_.clear();
        }
        if (descriptor_ >= 0) {
            ::close(std::exchange(descriptor_, -1));
        }
    }

    int descriptor_;
    LinkParameters parameters_;
    QSslConfiguration configuration_;
    Advertiser& advertiser_;
    async::Executor& queue_;
    std::string name_;
    std::string type_;
    std::function<void(State)> stateHandler_;
    std::function<void(std::shared_ptr<LinkConnection>)> connectionHandler_;
    QPointer<AcceptingServer> server_;
    std::unique_ptr<Advertiser::Registration> registration_;
    bool heard_ = false; // the advertiser has reported since the start
    bool waiting_ = false;
    bool closed_ = false;
};

} // namespace

struct QtLinkTransport::Impl {
    explicit Impl(Advertiser& advertiser)
        : advertiser(advertiser)
    {
    }
    Advertiser& advertiser;
    QThread thread;
    QObject* anchor = nullptr; // lives on the thread, to run work there
    std::unique_ptr<QtExecutor> queue;
    QtExecutor& serverQueue();
};

QtLinkTransport::QtLinkTransport(Advertiser& advertiser)
    : impl_(std::make_unique<Impl>(advertiser))
{
    // A phone that goes away mid-write must not end the application.
    std::signal(SIGPIPE, SIG_IGN);
}

QtExecutor& QtLinkTransport::Impl::serverQueue()
{
    // The server's thread starts with the first use of the link, not with the application.
    if (!queue) {
        thread.setObjectName(QStringLiteral("com.duskward.link.server"));
        thread.start();
        anchor = new QObject();
        anchor->moveToThread(&thread);
        QMetaObject::invokeMethod(
            anchor, [this] { queue = std::make_unique<QtExecutor>(); }, Qt::BlockingQueuedConnection);
    }
    return *queue;
}

QtLinkTransport::~QtLinkTransport()
{
    if (!impl_->anchor) {
        return;
    }
    // Work already handed to the queue runs first; then the queue and its objects go on their thread.
    QMetaObject::invokeMethod(
        impl_->anchor,
        [impl = impl_.get()] {
            impl->queue.reset();
            delete impl->anchor;
        },
        Qt::BlockingQueuedConnection);
    impl_->thread.quit();
    impl_->thread.wait();
}

std::shared_ptr<LinkListener> QtLinkTransport::makeListener(const LinkParameters& parameters)
{
    if (!QSslSocket::supportsSsl()
        || !QSslConfiguration::supportedCiphers().contains(QSslCipher(QString::fromLatin1(cipherName)))) {
        throw LinkTransportError("This computer can't make the encrypted link for your iPhone.");
    }
    if (parameters.psk.empty() || parameters.identity.empty()) {
        throw LinkTransportError("The pairing key can't be used for the link.");
    }
    if (!impl_->advertiser.available()) {
        throw LinkTransportError("Sharing over Wi-Fi can't start: this computer's system bus isn't running.");
    }
    const int descriptor = listeningSocket();
    if (descriptor < 0) {
        throw LinkTransportError("Sharing over Wi-Fi can't start: this computer has no network port for it.");
    }
    return std::make_shared<QtLinkListener>(
        descriptor, parameters, linkConfiguration(), impl_->advertiser, impl_->serverQueue());
}

async::Executor& QtLinkTransport::queue()
{
    return impl_->serverQueue();
}

} // namespace nocturo::platform
