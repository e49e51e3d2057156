/*
 * Runs one browser sign-in. start() opens a private local socket and then hands the URL to an
 * opener. Each connection to the socket is read for one line, and the first line CallbackSocket
 * accepts for the session's scheme ends the session. finish() is where every outcome is reported:
 * it marks the session finished, closes the server and posts the completion to the current
 * executor, which drops it if the session has been destroyed by then. cancel() reports a
 * canceled-login error through the same path.
 */
#include "platform/linux/XdgBrowserSession.h"

#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>

#include <sys/socket.h>
#include <unistd.h>

#include "async/Executor.h"
#include "platform/linux/LocalLines.h"
#include "platform/posix/CallbackSocket.h"

namespace nocturo::platform {

namespace {

// Passed to LocalLines::readOne as the time limit for one connection's line.
constexpr int connectionTimeoutMs = 5000;

} // namespace

struct XdgBrowserSession::Impl {
    std::string url;
    std::string scheme;
    Completion completion;
    Options options;
    std::unique_ptr<LocalLineServer> server;
    std::string socketPath;
    bool started = false;
    bool finished = false;
    // Posted completions check this, so a destroyed session never reports.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    ~Impl()
    {
        *alive = false;
        closeServer();
    }

    // A second call does nothing, because the first one releases server.
    void closeServer()
    {
        if (!server) {
            return;
        }
        server->close(); // also removes the socket file
        // Client sockets are cut off and their signals detached, so a line still arriving cannot
        // reach offer() after the session has ended.
        for (QLocalSocket* socket : server->findChildren<QLocalSocket*>()) {
            socket->disconnect();
            socket->abort();
        }
        server->disconnect();
        // Later: this can run inside a handler of one of the server's own sockets.
        server.release()->deleteLater();
    }

    bool listen()
    {
        // Options::directory, when set, replaces CallbackSocket::directory(). Having no directory,
        // or one that can't be made private, means nothing listens.
        const auto dir = options.directory.empty() ? CallbackSocket::directory()
                                                   : std::optional<std::string>(options.directory);
        if (!dir || !CallbackSocket::preparePrivateDirectory(*dir)) {
            return false;
        }
        socketPath = CallbackSocket::path(*dir);
        server = LocalLines::listen(socketPath, [this](QLocalSocket* socket) { watch(socket); });
        return server != nullptr;
    }

    void watch(QLocalSocket* socket)
    {
        // offer() may end the session and close the server.
        LocalLines::readOne(socket, CallbackSocket::maxUrlBytes, connectionTimeoutMs,
            [this](const std::string& line) { offer(line); });
    }

    void offer(const std::string& line)
    {
        // Lines that arrive after the session finished, and lines CallbackSocket rejects for this
        // scheme, are ignored; the server keeps listening for a valid one.
        if (!finished && CallbackSocket::accepts(line, scheme)) {
            finish(line, nullptr);
        }
    }

    void finish(std::optional<std::string> callback, std::exception_ptr error)
    {
        // Set before anything else, so a line read while closing cannot finish the session a
        // second time.
        finished = true;
        closeServer();
        // The completion is moved into the posted task, so it runs at most once and never inside
        // the socket handler that delivered the line. The weak alive flag lets the task skip it
        // once the Impl is gone.
        async::Executor::current().post([alive = std::weak_ptr<bool>(alive), done = std::move(completion),
                                            callback = std::move(callback), error]() mutable {
            const auto stillAlive = alive.lock();
            if (stillAlive && *stillAlive && done) {
                done(std::move(callback), error);
            }
        });
        // A moved-from std::function is left in an unspecified state, so it is cleared explicitly.
        completion = nullptr;
    }
};

XdgBrowserSession::XdgBrowserSession(
    std::string url, std::string callbackScheme, Completion completion, Options options)
    : impl_(std::make_unique<Impl>())
{
    impl_->url = std::move(url);
    impl_->scheme = std::move(callbackScheme);
    impl_->completion = std::move(completion);
    impl_->options = std::move(options);
}

XdgBrowserSession::~XdgBrowserSession() = default;

bool XdgBrowserSession::start()
{
    // A session starts only once; a second start() returns false and changes nothing.
    if (impl_->started) {
        return false;
    }
    impl_->started = true;
    // Listen first: a browser that already holds a session may come back at once.
    if (!impl_->listen()) {
        // Failures in start() are reported only through the return value; the completion is not
        // called for them.
        impl_->finished = true;
        return false;
    }
    // Options::opener, when set, replaces xdg-open.
    const Opener& opener = impl_->options.opener ? impl_->options.opener : Opener(&openWithXdgOpen);
    if (!opener(impl_->url)) {
        impl_->finished = true;
        impl_->closeServer();
        return false;
    }
    return true;
}

void XdgBrowserSession::cancel()
{
    // There is nothing to cancel before start() or after an outcome has been reported.
    if (impl_->started && !impl_->finished) {
        impl_->finish(std::nullopt,
            std::make_exception_ptr(BrowserSessionError(BrowserSessionError::Code::canceledLogin)));
    }
}

BrowserSessionFactory XdgBrowserSession::factory(Options options)
{
    // Each session built by the factory gets its own copy of the options captured here.
    return [options](std::string url, std::string scheme,
               Completion completion) -> std::unique_ptr<BrowserSession> {
        return std::make_unique<XdgBrowserSession>(
            std::move(url), std::move(scheme), std::move(completion), options);
    };
}

bool XdgBrowserSession::openWithXdgOpen(const std::string& url)
{
    // xdg-open is looked up on PATH; without it, nothing is started.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) {
        return false;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments({ QString::fromStdString(url) });
    // All three streams go to the null device, so the opener neither reads from the terminal nor
    // writes to it.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Returns true when the process was started, not when the browser opened the page.
    return process.startDetached();
}

} // namespace nocturo::platform
