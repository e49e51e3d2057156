#pragma once

#include "async/Executor.h"
#include "platform/LinkTransport.h"

namespace nocturo::platform {

// A link transport for where there is no network link to offer: every listener fails to be made.
class UnavailableLink final : public LinkTransport {
public:
    explicit UnavailableLink(async::Executor& queue = async::Executor::current())
        : queue_(queue)
    {
    }

    std::shared_ptr<LinkListener> makeListener(const LinkParameters&) override
    {
        throw LinkTransportError("Sharing over Wi-Fi isn't available on this computer.");
    }
    async::Executor& queue() override { return queue_; }

private:
    async::Executor& queue_;
};

} // namespace nocturo::platform
