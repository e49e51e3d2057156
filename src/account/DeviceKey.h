#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nocturo {

// The device key form: vendor + "_live_" + 12 of [a-z2-7] (the device prefix) + "_" + 43 base64url
// characters, 65 in all. Matched by hand rather than with std::regex, which recurses per character and
// overflows the stack on large settings files.
class DeviceKey {
public:
    static constexpr std::size_t prefixLength = 12;
    static constexpr std::size_t secretLength = 43;

    struct Match {
        std::size_t offset = 0; // byte offset of the key in the searched text
        std::size_t length = 0; // always the whole key's length
        std::string_view key;
        std::string_view prefix; // the device prefix inside the key

        bool operator==(const Match&) const = default;
    };

    explicit DeviceKey(std::string vendor);

    // The matcher for this build's vendor prefix, built once on first use; the tool connection finds
    // keys in files with this same one.
    static const DeviceKey& build();

    const std::string& vendor() const { return vendor_; }
    std::size_t length() const { return lead_.size() + prefixLength + 1 + secretLength; }

    // First key in `text` at or after `from`, searching left to right with no anchors.
    std::optional<Match> firstMatch(std::string_view text, std::size_t from = 0) const;
    // Every key in `text`, left to right; keys never overlap.
    std::vector<Match> allMatches(std::string_view text) const;
    // True when `text` is one key and nothing else.
    bool isWholeKey(std::string_view text) const;

private:
    bool matchesAt(std::string_view text, std::size_t at) const;

    std::string vendor_;
    std::string lead_; // vendor + "_live_"
};

} // namespace nocturo
