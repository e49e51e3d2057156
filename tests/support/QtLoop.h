#pragma once

#include <optional>

#include "platform/HttpTransport.h"
#include "support/Poll.h"

namespace nocturo::test {

// Starts a request and waits for its one completion.
inline platform::HttpOutcome fetch(platform::HttpTransport& transport, platform::HttpRequest request)
{
    std::optional<platform::HttpOutcome> outcome;
    transport.start(std::move(request), [&](platform::HttpOutcome o) { outcome = std::move(o); });
    spinUntil([&] { return outcome.has_value(); });
    return outcome.value_or(platform::HttpOutcome::failed(platform::HttpFailure::other));
}

} // namespace nocturo::test
