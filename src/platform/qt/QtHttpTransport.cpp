#include "platform/qt/QtHttpTransport.h"

#include "platform/qt/QtLoopbackExchange.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <optional>
#include <string_view>

namespace nocturo::platform {

namespace {

// Cookies never go in or out: the service is spoken to with bearer tokens only.
class NoCookies final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
    bool insertCookie(const QNetworkCookie&) override { return false; }
    bool updateCookie(const QNetworkCookie&) override { return false; }
};

// Service calls take the desktop's proxy settings (on Linux the http_proxy, https_proxy and no_proxy
// environment, or what the desktop configures), as any desktop program does.
class SystemProxies final : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        return systemProxyForQuery(query);
    }
};

// Qt would otherwise buffer a reply without bound before we see a byte of it.
constexpr qint64 readBufferBytes = 16 * 1024;

struct Pending {
    HttpTransport::Completion completion;
    // Aborts the exchange in flight; it then settles with abortedFor.
    std::function<void()> stop;
    std::shared_ptr<QtLoopbackExchange> exchange;
    std::size_t maxBodyBytes = 0;
    std::string body; // taken out of the reply as it arrives
    // Qt reports our own aborts (timeout, cancel, size cap) all as a cancellation; this says which it was.
    std::optional<HttpFailure> abortedFor;
    bool settled = false;
};

void deliver(Pending& pending, HttpOutcome outcome)
{
    if (pending.settled) {
        return;
    }
    pending.settled = true;
    // Always a later turn: callers may start or cancel from inside their own state changes.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [completion = std::move(pending.completion), outcome = std::move(outcome)]() mutable {
            completion(std::move(outcome));
        },
        Qt::QueuedConnection);
}

void abortFor(Pending& pending, HttpFailure reason)
{
    if (pending.settled || !pending.stop) {
        return;
    }
    if (!pending.abortedFor) {
        pending.abortedFor = reason;
    }
    pending.stop();
}

bool isToken(std::string_view text)
{
    constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || extra.find(c) != std::string_view::npos;
    });
}

// A line break in a header value would let outside text (a token from a reply) add headers.
bool isFieldValue(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool admitted(const HttpRequest& request, const QUrl& url)
{
    if (!isToken(request.method)) {
        return false;
    }
    for (const auto& [name, value] : request.headers) {
        if (!isToken(name) || !isFieldValue(value)) {
            return false;
        }
    }
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) {
        return false;
    }
    // QUrl lower-cases the scheme; the raw text must carry it exactly.
    if (request.url.rfind("https://", 0) == 0) {
        return true;
    }
    if (request.allowLoopbackHttp && request.url.rfind("http://", 0) == 0) {
        QHostAddress address;
        return address.setAddress(url.host()) && address.isLoopback();
    }
    return false;
}

HttpFailure failureOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::TimeoutError:
        return HttpFailure::timedOut;
    case QNetworkReply::OperationCanceledError:
        return HttpFailure::cancelled;
    case QNetworkReply::SslHandshakeFailedError:
        return HttpFailure::untrusted;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return HttpFailure::connection;
    default:
        return HttpFailure::other;
    }
}

// Errors below 100 are the transfer's own; the others only describe an HTTP status we hand back as a reply.
bool isTransferError(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && (error < 100 || (error >= 101 && error <= 199));
}

int timerMilliseconds(double seconds)
{
    if (!(seconds > 0)) {
        return 0;
    }
    const double ms = std::ceil(seconds * 1000.0);
    return ms >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

HttpOutcome outcomeOf(Pending& pending, QNetworkReply& reply)
{
    if (pending.abortedFor) {
        return HttpOutcome::failed(*pending.abortedFor);
    }
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply.error() == QNetworkReply::OperationCanceledError) {
        // Every abort of ours is flagged, so an unflagged one is Qt's idle timer.
        return HttpOutcome::failed(HttpFailure::timedOut);
    }
    if (isTransferError(reply.error()) || !status.isValid()) {
        return HttpOutcome::failed(failureOf(reply.error()));
    }
    HttpReply result;
    result.status = status.toInt();
    for (const auto& [name, value] : reply.rawHeaderPairs()) {
        result.headers.emplace_back(name.toStdString(), value.toStdString());
    }
    result.body = std::move(pending.body);
    return HttpOutcome::of(std::move(result));
}

HttpTransport::Cancel cancelOf(const std::shared_ptr<Pending>& pending)
{
    std::weak_ptr<Pending> weak = pending;
    return [weak] {
        if (auto p = weak.lock()) {
            abortFor(*p, HttpFailure::cancelled);
        }
    };
}

// Moves what has arrived into the pending body, failing the exchange as soon as it passes the cap.
void drain(Pending& pending, QNetworkReply& reply)
{
    char buffer[readBufferBytes];
    while (!pending.abortedFor && reply.bytesAvailable() > 0) {
        const qint64 n = reply.read(buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        if (pending.body.size() + static_cast<std::size_t>(n) > pending.maxBodyBytes) {
            pending.body.clear();
            pending.body.shrink_to_fit();
            abortFor(pending, HttpFailure::bodyTooLarge);
            return;
        }
        pending.body.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace

struct QtHttpTransport::Impl {
    // Service calls (https). Plain http to this computer goes on a QtLoopbackExchange instead: Qt's
    // own HTTP client reads header lines without bound on a thread it shares between all requests.
    QNetworkAccessManager manager;
    TlsTrust trust;
    std::optional<QSslConfiguration> tls;
    std::map<Pending*, std::shared_ptr<Pending>> live;

    // Made for the first https request: the TLS library and the trust anchors are loaded then, not at
    // start, since plain loopback reads need neither.
    const QSslConfiguration& tlsConfiguration()
    {
        if (!tls) {
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            // The system's roots alone are looked up as a handshake needs them; any other set is
            // spelled out in full.
            if (!trust.systemRoots || !trust.extraCertificatesPem.empty()) {
                QList<QSslCertificate> anchors;
                if (trust.systemRoots) {
                    anchors = QSslConfiguration::systemCaCertificates();
                }
                for (const auto& pem : trust.extraCertificatesPem) {
                    anchors += QSslCertificate::fromData(QByteArray::fromStdString(pem), QSsl::Pem);
                }
                configuration.setCaCertificates(anchors);
            }
            configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
            tls = std::move(configuration);
        }
        return *tls;
    }
};

QtHttpTransport::QtHttpTransport(TlsTrust trust)
    : impl_(std::make_unique<Impl>())
{
    auto& manager = impl_->manager;
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager.setCookieJar(new NoCookies(&manager));
    manager.setProxyFactory(new SystemProxies);
    manager.setCache(nullptr);
    impl_->trust = std::move(trust);
}

QtHttpTransport::~QtHttpTransport()
{
    // Every started request still gets its one completion, as a cancellation.
    const auto live = impl_->live;
    for (const auto& [reply, pending] : live) {
        abortFor(*pending, HttpFailure::cancelled);
    }
}

HttpTransport::Cancel QtHttpTransport::start(HttpRequest request, Completion completion)
{
    auto pending = std::make_shared<Pending>();
    pending->completion = std::move(completion);
    pending->maxBodyBytes = request.maxBodyBytes;

    const QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
    if (!admitted(request, url)) {
        deliver(*pending, HttpOutcome::failed(HttpFailure::refused));
        return [] {};
    }

    Impl* impl = impl_.get();
    // Only loopback addresses are admitted for plain http.
    if (url.scheme() == QLatin1String("http")) {
        auto exchange = QtLoopbackExchange::start(request, url, [impl, pending](HttpOutcome outcome) {
            impl->live.erase(pending.get());
            // Freed on the completion's turn, never inside one of its own signals.
            pending->completion
                = [completion = std::move(pending->completion), keep = std::move(pending->exchange)](
                      HttpOutcome o) { completion(std::move(o)); };
            deliver(*pending,
                pending->abortedFor ? HttpOutcome::failed(*pending->abortedFor) : std::move(outcome));
        });
        QtLoopbackExchange* raw = exchange.get();
        // Runs only while the exchange is live: settling takes it out of `live` and clears `stop`.
        pending->stop = [raw] { raw->abort(HttpFailure::cancelled); };
        pending->exchange = std::move(exchange);
        impl->live.emplace(pending.get(), pending);
        return cancelOf(pending);
    }

    QNetworkRequest qrequest(url);
    qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    qrequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    qrequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    qrequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    qrequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (url.scheme() == QLatin1String("https")) {
        qrequest.setSslConfiguration(impl_->tlsConfiguration());
    }
    if (request.idleTimeoutSeconds > 0) {
        qrequest.setTransferTimeout(timerMilliseconds(request.idleTimeoutSeconds));
    }
    for (const auto& [name, value] : request.headers) {
        qrequest.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }

    QNetworkAccessManager& manager = impl->manager;
    const QByteArray verb = QByteArray::fromStdString(request.method);
    // A custom verb keeps Qt from inventing a Content-Type for a POST that has none. Methods that
    // define a body still announce an empty one ("Content-Length: 0"), as servers expect.
    const bool bodyMethod = verb == "POST" || verb == "PUT" || verb == "PATCH";
    QNetworkReply* reply = request.body || bodyMethod
        ? manager.sendCustomRequest(qrequest, verb, QByteArray::fromStdString(request.body.value_or("")))
        : manager.sendCustomRequest(qrequest, verb, static_cast<QIODevice*>(nullptr));
    // Set before the exchange starts (on a later turn), so it holds from the first byte.
    reply->setReadBufferSize(readBufferBytes);
    pending->stop = [guarded = QPointer<QNetworkReply>(reply)] {
        if (guarded) {
            guarded->abort();
        }
    };
    impl->live.emplace(pending.get(), pending);

    QObject::connect(reply, &QNetworkReply::readyRead, reply, [pending, reply] { drain(*pending, *reply); });
    QObject::connect(
        reply, &QNetworkReply::downloadProgress, reply, [pending](qint64 received, qint64 total) {
            const auto cap = static_cast<qint64>(std::min<std::size_t>(pending->maxBodyBytes, LLONG_MAX));
            if (received > cap || total > cap) {
                abortFor(*pending, HttpFailure::bodyTooLarge);
            }
        });

    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(
        timer, &QTimer::timeout, reply, [pending] { abortFor(*pending, HttpFailure::timedOut); });
    timer->start(timerMilliseconds(request.timeoutSeconds));

    QObject::connect(reply, &QNetworkReply::finished, reply, [impl, pending, reply] {
        impl->live.erase(pending.get());
        drain(*pending, *reply);
        deliver(*pending, outcomeOf(*pending, *reply));
        reply->deleteLater();
    });

    return cancelOf(pending);
}

} // namespace nocturo::platform
