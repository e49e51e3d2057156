#pragma once

// SHA-256 digests.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace nocturo::base {

using Sha256Digest = std::array<std::uint8_t, 32>;

/// SHA-256 of the bytes.
Sha256Digest sha256(std::span<const std::uint8_t> bytes);
/// SHA-256 of a text's UTF-8 bytes.
Sha256Digest sha256(std::string_view text);

} // namespace nocturo::base
