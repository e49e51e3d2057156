/*
 * Builds the GET request for the day served on the loopback address and starts it on the given
 * transport. The request has a three-second timeout and a 64 KiB body cap.
 */
#include "companion/LoopbackDay.h"

#include <string>
#include <utility>

namespace nocturo::platform {

HttpRequest loopbackDayRequest(std::uint16_t port)
{
    HttpRequest request;
    request.method = "GET";
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/api/activity";
    request.timeoutSeconds = loopbackDayTimeoutSeconds;
    request.maxBodyBytes = loopbackDayMaxBytes;
    request.allowLoopbackHttp = true;
    return request;
}

HttpTransport::Cancel readLoopbackDay(
    HttpTransport& transport, HttpTransport::Completion completion, std::uint16_t port)
{
    return transport.start(loopbackDayRequest(port), std::move(completion));
}

} // namespace nocturo::platform
