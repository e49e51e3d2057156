/*
 * Sends one HTTP/1.1 request over a plain TCP socket, with no proxy, to the address in a URL and
 * parses the reply with http_parser. start builds the whole request text, creates a State that
 * owns the socket, the timers and the parser, wires the socket's signals to it and returns the
 * exchange. Bytes go from readyRead through readAvailable and feed into the parser callbacks,
 * which fill the reply. A complete reply, a parse error, a size limit, a peer close, a timeout or
 * abort all end in finish, which runs the completion once and cuts the socket off.
 */
#include "platform/qt/QtLoopbackExchange.h"

#include <QByteArray>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

#include <http_parser.h>

#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace nocturo::platform {

namespace {

// Held at most once at a time: Qt stops reading from the connection while this much waits for us.
constexpr qint64 readChunkBytes = 16 * 1024;
// Status line and header fields together; a local program has no reason to send more.
constexpr std::size_t maxHeaderBytes = 16 * 1024;

// Rounds up and caps at INT_MAX so a huge timeout cannot overflow the int QTimer takes; 0.0004 s
// gives 1 ms, not 0.
int milliseconds(double seconds)
{
    const double ms = std::ceil(seconds * 1000.0);
    return ms >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

} // namespace

struct QtLoopbackExchange::State {
    Done done;
    std::size_t maxBodyBytes = 0;
    bool head = false;
    // Ours. The exchange is freed on the completion's own turn (QtHttpTransport keeps it until then),
    // never inside a socket signal, and maybe while Qt drops posted events at exit: delete, not deleteLater.
    QTcpSocket* socket = nullptr;
    QTimer* idle = nullptr;

    http_parser parser {};
    http_parser_settings settings {};
    HttpReply reply;
    bool inValue = false; // the last header piece was a value, so the next field starts a new pair
    // Bytes fed while the headers were still unfinished, checked against maxHeaderBytes.
    std::size_t headerBytes = 0;
    bool headersDone = false;
    bool complete = false;
    std::optional<HttpFailure> failure; // set inside a parser callback to stop parsing
    bool ended = false;

    ~State() { delete socket; }

    static State& of(http_parser* p) { return *static_cast<State*>(p->data); }

    // The ended flag makes every later signal, timer or abort a no-op. The timers must be stopped
    // separately, since disconnecting the socket's signals leaves their timeouts connected.
    void finish(HttpOutcome outcome)
    {
        if (ended) {
            return;
        }
        ended = true;
        socket->disconnect();
        for (QTimer* timer : socket->findChildren<QTimer*>()) {
            timer->stop();
        }
        // Closes the connection and drops whatever is buffered, now rather than when we are freed.
        socket->abort();
        // Moved into a local so the member is empty once the completion has run.
        Done callback = std::move(done);
        callback(std::move(outcome));
    }

    void feed(const char* data, std::size_t size)
    {
        // Order matters: a paused parser after a complete reply also returns parsed != size with a
        // non-OK errno. So failure and complete are checked before the errno test.
        const std::size_t parsed = http_parser_execute(&parser, &settings, data, size);
        if (failure) {
            finish(HttpOutcome::failed(*failure));
        } else if (complete) {
            finish(HttpOutcome::of(std::move(reply)));
        } else if (HTTP_PARSER_ERRNO(&parser) != HPE_OK || parsed != size) {
            finish(HttpOutcome::failed(HttpFailure::other));
        } else if (!headersDone && (headerBytes += size) > maxHeaderBytes) {
            finish(HttpOutcome::failed(HttpFailure::bodyTooLarge));
        }
    }

    void readAvailable()
    {
        // The same size as the socket's read buffer, so one read can take everything Qt holds.
        char buffer[readChunkBytes];
        while (!ended && socket->bytesAvailable() > 0) {
            const qint64 n = socket->read(buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            // Restarted on each chunk, so the idle limit measures silence between chunks, not the
            // whole exchange.
            if (idle != nullptr) {
                idle->start();
            }
            feed(buffer, static_cast<std::size_t>(n));
        }
    }

    // The peer closed: a body that runs to the end of the connection is complete now, anything else is cut.
    void peerClosed()
    {
        readAvailable();
        if (ended) {
            return;
        }
        // A zero-length execute tells http_parser the stream ended, which completes a body that
        // runs to the close.
        http_parser_execute(&parser, &settings, nullptr, 0);
        if (complete && !failure) {
            finish(HttpOutcome::of(std::move(reply)));
        } else {
            finish(HttpOutcome::failed(failure.value_or(HttpFailure::connection)));
        }
    }

    void installParser()
    {
        http_parser_init(&parser, HTTP_RESPONSE);
        parser.data = this;
        // A field name may come in several pieces; a new pair starts only for the first field or
        // after a value piece.
        settings.on_header_field = [](http_parser* p, const char* at, std::size_t length) {
            State& s = of(p);
            if (s.reply.headers.empty() || s.inValue) {
                s.reply.headers.emplace_back();
                s.inValue = false;
            }
            s.reply.headers.back().first.append(at, length);
            return 0;
        };
        settings.on_header_value = [](http_parser* p, const char* at, std::size_t length) {
            State& s = of(p);
            s.inValue = true;
            s.reply.headers.back().second.append(at, length);
            return 0;
        };
        settings.on_headers_complete = [](http_parser* p) {
            State& s = of(p);
            s.headersDone = true;
            s.reply.status = static_cast<int>(p->status_code);
            // Returning 1 here makes http_parser skip the body.
            return s.head ? 1 : 0; // a reply to HEAD has no body, whatever it announces
        };
        settings.on_body = [](http_parser* p, const char* at, std::size_t length) {
            State& s = of(p);
            // Checked before appending, so the body never exceeds maxBodyBytes; with a limit of 0
            // any body byte fails.
            if (s.reply.body.size() + length > s.maxBodyBytes) {
                s.failure = HttpFailure::bodyTooLarge;
                return 1;
            }
            s.reply.body.append(at, length);
            return 0;
        };
        settings.on_message_complete = [](http_parser* p) {
            of(p).complete = true;
            // Pausing stops http_parser_execute early, leaving parsed short of size; feed relies
            // on complete being checked first.
            http_parser_pause(p, 1); // nothing after the reply is ours to read
            return 0;
        };
    }
};

std::shared_ptr<QtLoopbackExchange> QtLoopbackExchange::start(
    const HttpRequest& request, const QUrl& url, Done done)
{
    std::shared_ptr<QtLoopbackExchange> exchange(new QtLoopbackExchange);
    exchange->state_ = std::make_unique<State>();
    State* s = exchange->state_.get();
    s->done = std::move(done);
    s->maxBodyBytes = request.maxBodyBytes;
    s->head = request.method == "HEAD";
    s->installParser();

    // An empty path becomes "/"; a URL with no path and query a=1 gives "GET /?a=1 HTTP/1.1".
    QByteArray message = QByteArray::fromStdString(request.method) + ' ';
    const QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
    message += path.isEmpty() ? QByteArray("/") : path;
    if (url.hasQuery()) {
        message += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    }
    message += " HTTP/1.1\r\nHost: " + url.authority(QUrl::FullyEncoded).toUtf8() + "\r\n";
    for (const auto& [name, value] : request.headers) {
        message += QByteArray::fromStdString(name) + ": " + QByteArray::fromStdString(value) + "\r\n";
    }
    const bool bodyMethod = request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
    // Sent whenever there is a body or the method expects one, so an empty POST still carries
    // "Content-Length: 0".
    if (request.body || bodyMethod) {
        message += "Content-Length: "
            + QByteArray::number(static_cast<qulonglong>(request.body.value_or("").size())) + "\r\n";
    }
    // Asks the server to close after the reply, which is how a body without a length ends.
    message += "Connection: close\r\n\r\n" + QByteArray::fromStdString(request.body.value_or(""));

    s->socket = new QTcpSocket;
    QTcpSocket* socket = s->socket;
    socket->setProxy(QNetworkProxy::NoProxy);
    socket->setReadBufferSize(readChunkBytes);
    // The request is written only once the connection exists.
    QObject::connect(socket, &QTcpSocket::connected, socket, [socket, message] { socket->write(message); });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [s] { s->readAvailable(); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [s](QAbstractSocket::SocketError error) {
        // A remote close goes through peerClosed so a close-delimited body can still complete;
        // other errors fail as connection.
        if (error == QAbstractSocket::RemoteHostClosedError) {
            s->peerClosed();
        } else {
            s->finish(HttpOutcome::failed(HttpFailure::connection));
        }
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [s] { s->peerClosed(); });

    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    QObject::connect(
        deadline, &QTimer::timeout, socket, [s] { s->finish(HttpOutcome::failed(HttpFailure::timedOut)); });
    deadline->start(request.timeoutSeconds > 0 ? milliseconds(request.timeoutSeconds) : 0);
    if (request.idleTimeoutSeconds > 0) {
        s->idle = new QTimer(socket);
        s->idle->setSingleShot(true);
        s->idle->setInterval(milliseconds(request.idleTimeoutSeconds));
        QObject::connect(s->idle, &QTimer::timeout, socket,
            [s] { s->finish(HttpOutcome::failed(HttpFailure::timedOut)); });
        s->idle->start();
    }

    // QHostAddress parses the host as a literal address and does no name lookup; the port defaults
    // to 80.
    socket->connectToHost(QHostAddress(url.host()), static_cast<quint16>(url.port(80)));
    return exchange;
}

QtLoopbackExchange::~QtLoopbackExchange() = default;

void QtLoopbackExchange::abort(HttpFailure reason)
{
    // Once the exchange has ended, this does nothing.
    state_->finish(HttpOutcome::failed(reason));
}

} // namespace nocturo::platform
