/*
 * Converts byte strings to and from standard base64 (padded) and base64url (unpadded), and to
 * lower-case hex. Both alphabets share encode() and decode(); base64Decode checks the length and
 * strips up to two trailing "=" before handing the rest to decode().
 */
#include "base/Encoding.h"

namespace nocturo::base {

namespace {

constexpr char standardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char urlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::span<const std::uint8_t> bytes, const char* alphabet, bool pad)
{
    std::string out;
    // Four characters for each group of three bytes, rounded up: 4 bytes reserve 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Packs three bytes into 24 bits and splits them into four 6-bit alphabet indices.
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += { alphabet[n >> 18], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], alphabet[n & 63] };
    }
    // Leftover bytes: one gives two characters and "==", two give three characters and "=".
    const std::size_t left = bytes.size() - i;
    if (left > 0) {
        const std::uint32_t n = (bytes[i] << 16) | (left == 2 ? bytes[i + 1] << 8 : 0);
        out += alphabet[n >> 18];
        out += alphabet[(n >> 12) & 63];
        if (left == 2) {
            out += alphabet[(n >> 6) & 63];
        }
        if (pad) {
            out.append(3 - left, '=');
        }
    }
    return out;
}

int valueOf(char c, const char* alphabet)
{
    // A linear search over the 64 symbols; "=" and any other character give -1.
    for (int i = 0; i < 64; ++i) {
        if (alphabet[i] == c) {
            return i;
        }
    }
    return -1;
}

// Decodes unpadded text of the given alphabet; a dangling single character is refused.
std::optional<Bytes> decode(std::string_view text, const char* alphabet)
{
    // A length of 4n+1 leaves a lone 6-bit group, too short for a byte.
    if (text.size() % 4 == 1) {
        return std::nullopt;
    }
    Bytes out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        const int value = valueOf(c, alphabet);
        if (value < 0) {
            return std::nullopt;
        }
        // Collects 6 bits per character and emits a byte whenever at least 8 are held: "QQ" gives
        // 12 bits, one byte 0x41 and 4 bits dropped.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

} // namespace

Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

std::string textOf(std::span<const std::uint8_t> bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

std::string base64Encode(std::span<const std::uint8_t> bytes)
{
    return encode(bytes, standardAlphabet, true);
}

std::optional<Bytes> base64Decode(std::string_view text)
{
    // Padded text always comes in whole 4-character groups.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    // At most two "=" are stripped; any "=" left over is then refused by decode() as a character
    // outside the alphabet.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    return decode(text.substr(0, text.size() - padding), standardAlphabet);
}

std::string base64UrlEncode(std::span<const std::uint8_t> bytes)
{
    return encode(bytes, urlAlphabet, false);
}

std::optional<Bytes> base64UrlDecode(std::string_view text)
{
    return decode(text, urlAlphabet);
}

std::string hexEncode(std::span<const std::uint8_t> bytes)
{
    // Each byte gives its high nibble and then its low nibble, so 0xAB becomes "ab".
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
    return out;
}

} // namespace nocturo::base
