#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/HttpTransport.h"

namespace nocturo::platform {

// Where TLS trust comes from. Peer verification is always on; only the anchors change.
struct TlsTrust {
    bool systemRoots = true;
    std::vector<std::string> extraCertificatesPem;
};

// HttpTransport on Qt Network. Lives on the main thread, which must run a Qt event loop.
class QtHttpTransport final : public HttpTransport {
public:
    explicit QtHttpTransport(TlsTrust trust = {});
    ~QtHttpTransport() override;

    QtHttpTransport(const QtHttpTransport&) = delete;
    QtHttpTransport& operator=(const QtHttpTransport&) = delete;

    Cancel start(HttpRequest request, Completion completion) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace nocturo::platform
