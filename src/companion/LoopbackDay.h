#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/HttpTransport.h"

namespace nocturo::platform {

// The local program that may serve the day listens here; the reply is a small JSON record.
inline constexpr std::uint16_t loopbackDayPort = 3119;
inline constexpr double loopbackDayTimeoutSeconds = 3;
inline constexpr std::size_t loopbackDayMaxBytes = 64 * 1024;

// GET http://127.0.0.1:<port>/api/activity, plain http, no headers of its own.
HttpRequest loopbackDayRequest(std::uint16_t port = loopbackDayPort);

HttpTransport::Cancel readLoopbackDay(
    HttpTransport& transport, HttpTransport::Completion completion, std::uint16_t port = loopbackDayPort);

} // namespace nocturo::platform
