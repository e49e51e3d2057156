#pragma once

// 128-bit UUIDs in their 36-character textual form.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nocturo::base {

class Uuid {
public:
    /// Exactly 8-4-4-4-12 hexadecimal digits with "-", either letter case, nothing around it.
    static std::optional<Uuid> parse(std::string_view text);
    /// A random (version 4, RFC 4122 variant) UUID; nothing when the secure generator fails.
    static std::optional<Uuid> random();

    explicit Uuid(const std::array<std::uint8_t, 16>& bytes)
        : bytes_(bytes)
    {
    }

    /// Canonical text in lower case ("3f2504e0-4f89-41d3-9a0c-0305e82c3301").
    std::string lowercased() const;
    /// Canonical text in upper case.
    std::string uppercased() const;

    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
    bool operator==(const Uuid&) const = default;

private:
    std::array<std::uint8_t, 16> bytes_;
};

} // namespace nocturo::base
