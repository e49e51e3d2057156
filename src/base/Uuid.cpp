/*
 * Converts UUIDs between 16 bytes and the 36-character text. parse reads 32 hex digits around
 * dashes at fixed positions, random sets the version and variant bits on random bytes, and both
 * text forms split one hex string into groups of 8-4-4-4-12.
 */
#include "base/Uuid.h"

#include <algorithm>

#include "base/Encoding.h"
#include "base/Random.h"

namespace nocturo::base {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool isDashPosition(std::size_t i)
{
    return i == 8 || i == 13 || i == 18 || i == 23;
}

} // namespace

std::optional<Uuid> Uuid::parse(std::string_view text)
{
    if (text.size() != 36) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> bytes {};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isDashPosition(i)) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            continue;
        }
        const int value = hexValue(text[i]);
        if (value < 0) {
            return std::nullopt;
        }
        // Even nibbles fill the high half of a byte: text starting "3f" makes the first byte 0x3F.
        bytes[nibble / 2]
            = static_cast<std::uint8_t>(bytes[nibble / 2] | (nibble % 2 == 0 ? value << 4 : value));
        ++nibble;
    }
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::random()
{
    const auto random = randomBytes(16);
    if (!random) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> bytes {};
    std::copy(random->begin(), random->end(), bytes.begin());
    // A high nibble of 4 marks version 4. Setting the top two bits of byte 8 to 10 marks the RFC
    // 4122 variant.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return Uuid(bytes);
}

std::string Uuid::lowercased() const
{
    const std::string hex = hexEncode(bytes_);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-"
        + hex.substr(20);
}

std::string Uuid::uppercased() const
{
    std::string text = lowercased();
    // Only a to f change; subtracting 32 gives their ASCII upper case.
    std::transform(text.begin(), text.end(), text.begin(),
        [](char c) { return c >= 'a' && c <= 'f' ? char(c - 32) : c; });
    return text;
}

} // namespace nocturo::base
