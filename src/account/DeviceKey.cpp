/*
 * Finds device keys in arbitrary text by searching for the literal vendor lead and then checking
 * the fixed-width tail one character at a time. firstMatch drives the search and asks matchesAt
 * about each candidate position. allMatches and isWholeKey are both built on firstMatch. build
 * keeps one function-local static matcher for the configured vendor prefix.
 */
#include "account/DeviceKey.h"

#include "account/BuildSettings.h"

namespace nocturo {

namespace {

bool isBase32Lower(char c)
{
    // Lower-case base32 uses only the digits 2 to 7, so '0', '1', '8' and '9' reject a prefix.
    return (c >= 'a' && c <= 'z') || (c >= '2' && c <= '7');
}

bool isBase64Url(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

} // namespace

DeviceKey::DeviceKey(std::string vendor)
    : vendor_(std::move(vendor))
    , lead_(vendor_ + "_live_")
{
}

const DeviceKey& DeviceKey::build()
{
    static const DeviceKey pattern(BuildSettings::current().keyVendorPrefix);
    return pattern;
}

bool DeviceKey::matchesAt(std::string_view text, std::size_t at) const
{
    // The length check comes first so that every indexed read below stays inside `text`.
    if (text.size() - at < length() || text.compare(at, lead_.size(), lead_) != 0)
        return false;
    std::size_t i = at + lead_.size();
    for (std::size_t end = i + prefixLength; i < end; ++i) {
        if (!isBase32Lower(text[i]))
            return false;
    }
    // The single underscore between the device prefix and the secret.
    if (text[i++] != '_')
        return false;
    for (std::size_t end = i + secretLength; i < end; ++i) {
        if (!isBase64Url(text[i]))
            return false;
    }
    return true;
}

std::optional<DeviceKey::Match> DeviceKey::firstMatch(std::string_view text, std::size_t from) const
{
    const std::size_t keyLength = length();
    if (lead_.empty() || text.size() < keyLength)
        return std::nullopt;
    // Candidates are found by the literal lead, so the scan stays linear in practice.
    for (std::size_t at = text.find(lead_, from);
         at != std::string_view::npos && text.size() - at >= keyLength; at = text.find(lead_, at + 1)) {
        if (matchesAt(text, at)) {
            return Match { at, keyLength, text.substr(at, keyLength),
                text.substr(at + lead_.size(), prefixLength) };
        }
    }
    return std::nullopt;
}

std::vector<DeviceKey::Match> DeviceKey::allMatches(std::string_view text) const
{
    std::vector<Match> found;
    // Each search resumes at the end of the previous match, which is why returned keys never
    // overlap.
    for (auto match = firstMatch(text); match; match = firstMatch(text, match->offset + match->length))
        found.push_back(*match);
    return found;
}

bool DeviceKey::isWholeKey(std::string_view text) const
{
    auto match = firstMatch(text);
    // The text is a whole key only when the first match starts at 0 and covers the entire text.
    return match && match->offset == 0 && match->length == text.size();
}

} // namespace nocturo
