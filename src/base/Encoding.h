#pragma once

// Byte strings and their base64 text forms.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nocturo::base {

using Bytes = std::vector<std::uint8_t>;

/// The bytes of a text, unchanged.
Bytes bytesOf(std::string_view text);
/// The bytes as a text, unchanged.
std::string textOf(std::span<const std::uint8_t> bytes);

/// Standard base64 with "=" padding.
std::string base64Encode(std::span<const std::uint8_t> bytes);
/// Strict standard base64: length a multiple of 4, padding only at the end, no white space.
std::optional<Bytes> base64Decode(std::string_view text);

/// base64url ("-" and "_") without padding: 43 characters for 32 bytes, 22 for 16.
std::string base64UrlEncode(std::span<const std::uint8_t> bytes);
/// Strict base64url without padding; a text that carries "=" or a length of 4n+1 is refused.
std::optional<Bytes> base64UrlDecode(std::string_view text);

/// Lower-case hexadecimal, two digits a byte.
std::string hexEncode(std::span<const std::uint8_t> bytes);

} // namespace nocturo::base
