#pragma once

#include <memory>

#include "platform/Advertiser.h"
#include "platform/LinkTransport.h"

namespace nocturo::platform {

// The phone link on Qt Network over OpenSSL: a TLS server speaking exactly TLS 1.2 with
// PSK-AES128-GCM-SHA256 (security level 2, no session tickets or cache, the PSK identity checked
// exactly), on a thread of its own whose event loop is the link's serial queue, advertised through
// `advertiser`. Every TCP connection goes to the link the moment it is accepted, and its handshake
// starts only when the link starts it; the listener is ready once the advertisement is established.
// Create it on the main thread after the application object; it ignores SIGPIPE.
class QtLinkTransport final : public LinkTransport {
public:
    explicit QtLinkTransport(Advertiser& advertiser);
    ~QtLinkTransport() override;

    // Binds the listening socket here; throws when it cannot, or when the advertiser is unavailable.
    std::shared_ptr<LinkListener> makeListener(const LinkParameters& parameters) override;
    async::Executor& queue() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace nocturo::platform
