/*
 * Normalises typed invite codes, extracts codes from pasted links, and trims invite labels. parse
 * ends in normalize, and normalize ends in hasCodeForm, so every code returned has the lower-case
 * form of 4 to 32 characters.
 */
#include "account/InviteCode.h"

#include <algorithm>
#include <vector>

#include "base/Text.h"

namespace nocturo {

namespace {

constexpr std::size_t maxPastedLength = 300;
constexpr std::size_t maxLabelUnits = 40;

bool isCodeCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

std::string trimmed(std::string_view text)
{
    return base::trim(text, base::TrimSet::whiteSpaceAndNewlines);
}

} // namespace

bool InviteCode::hasCodeForm(std::string_view code)
{
    // For example, "ab-c" is accepted, while "-abc" (leading hyphen) and "abc" (too short) are
    // refused.
    return code.size() >= 4 && code.size() <= 32 && code.front() != '-'
        && std::all_of(code.begin(), code.end(), isCodeCharacter);
}

std::optional<std::string> InviteCode::normalize(std::string_view text)
{
    std::string code = base::lowercased(trimmed(text));
    if (!hasCodeForm(code))
        return std::nullopt;
    return code;
}

std::optional<std::string> InviteCode::parse(std::string_view text)
{
    const std::string pasted = trimmed(text);
    // Pasted text over 300 graphemes is refused before any splitting.
    if (pasted.empty() || base::graphemeCount(pasted) > maxPastedLength)
        return std::nullopt;
    std::string_view rest = pasted;
    rest = rest.substr(0, rest.find_first_of("?#"));
    // The last non-empty piece between slashes; the host and the rest of a link are not examined.
    while (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);
    if (rest.empty())
        return std::nullopt;
    const auto slash = rest.rfind('/');
    return normalize(slash == std::string_view::npos ? rest : rest.substr(slash + 1));
}

std::optional<std::string> InviteCode::label(std::string_view text)
{
    // The text is trimmed twice because cutting at 40 UTF-16 units can leave trailing whitespace.
    // Text that is all whitespace gives nothing.
    std::string label = trimmed(base::prefixWithinUtf16(trimmed(text), maxLabelUnits));
    if (label.empty())
        return std::nullopt;
    return label;
}

} // namespace nocturo
