#pragma once

#include <functional>
#include <memory>

#include <QUrl>

#include "platform/HttpTransport.h"

namespace nocturo::platform {

// One plain-http exchange with a program on this computer, on a socket of its own on the main thread
// and never through a proxy. What it holds is bounded as the bytes arrive: the socket's buffer, the
// header block and the body (the request's cap). The deadline ends it wherever it is, and every end
// closes the connection at once.
class QtLoopbackExchange {
public:
    using Done = std::function<void(HttpOutcome)>;

    // `url` is the request's parsed address: http, a literal loopback address. `done` runs once, from a
    // socket or timer signal or from inside abort(); the exchange must outlive that call (free it on a
    // later turn).
    static std::shared_ptr<QtLoopbackExchange> start(const HttpRequest& request, const QUrl& url, Done done);

    ~QtLoopbackExchange();
    QtLoopbackExchange(const QtLoopbackExchange&) = delete;
    QtLoopbackExchange& operator=(const QtLoopbackExchange&) = delete;

    // Ends the exchange with `reason` unless it has ended already.
    void abort(HttpFailure reason);

private:
    QtLoopbackExchange() = default;

    struct State;
    std::unique_ptr<State> state_;
};

} // namespace nocturo::platform
