#pragma once

// Cryptographically secure random bytes.

#include <cstddef>
#include <optional>

#include "base/Encoding.h"

namespace nocturo::base {

/// `count` fresh bytes from the system's secure generator; nothing when the generator fails.
std::optional<Bytes> randomBytes(std::size_t count);

} // namespace nocturo::base
