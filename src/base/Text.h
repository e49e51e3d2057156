#pragma once

// Text helpers over UTF-8 strings: validation, lengths as users and UTF-16 count them, trims,
// and locale-independent case mapping.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nocturo::base {

/// The three trim sets. They differ on purpose; pick the one the rule names.
enum class TrimSet {
    /// Unicode space separators (Zs) and the horizontal tab; line breaks stay.
    spacesAndTabs,
    /// Whole grapheme clusters whose first code point has the Unicode White_Space property
    /// (so "\r\n" and a space carrying a combining mark go as one character).
    whiteSpace,
    /// Code point by code point: Zs, tab, U+000A–U+000D, U+0085, U+2028 and U+2029.
    whiteSpaceAndNewlines,
};

/// True when `text` is well-formed UTF-8 (no overlongs, surrogates or code points past U+10FFFF).
bool isValidUtf8(std::string_view text);

/// User-perceived characters (extended grapheme clusters); invalid bytes count as U+FFFD each.
std::size_t graphemeCount(std::string_view text);

/// Length in UTF-16 code units.
std::size_t utf16Length(std::string_view text);

/// The longest prefix of whole grapheme clusters whose UTF-16 length is at most `maxUnits`;
/// the first cluster that would pass the limit ends it.
std::string prefixWithinUtf16(std::string_view text, std::size_t maxUnits);

/// `text` without the characters of `set` at both ends.
std::string trim(std::string_view text, TrimSet set);

/// Full Unicode lower-casing, independent of the user's locale.
std::string lowercased(std::string_view text);

/// Upper-cases the first character of every word and lower-cases the rest ("OTHER" gives "Other",
/// "github-copilot" gives "Github-Copilot"). A word is a run of letters, combining marks and digits:
/// white space, punctuation and symbols all end a word. A word starting with a digit keeps it.
std::string capitalizedWords(std::string_view text);

/// The whole text read as one decimal floating-point number (optional sign, digits, optional fraction
/// and exponent; "inf", "infinity" and "nan" too); nothing when anything else is in it, white space included.
std::optional<double> parseDouble(std::string_view text);

} // namespace nocturo::base
