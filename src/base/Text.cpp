/*
 * Unicode helpers over UTF-8 strings: validation, grapheme counts, UTF-16 lengths and prefixes,
 * trimming, case mapping and number parsing. Grapheme work goes through Graphemes, an ICU
 * character break iterator over a UText that reads the UTF-8 bytes in place, so every boundary is
 * a byte offset usable with substr. Code-point work decodes with ICU's U8_NEXT and U8_PREV, which
 * yield a negative value for ill-formed bytes. Input that is all ASCII takes shortcuts that avoid
 * ICU, and no state is shared between calls.
 */
#include "base/Text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace nocturo::base {

namespace {

// A UText from utext_openUTF8 must be released with utext_close, which this deleter calls.
struct UTextCloser {
    void operator()(UText* text) const { utext_close(text); }
};

// A character break iterator over the UTF-8 bytes themselves, so boundaries are byte offsets.
class Graphemes {
public:
    explicit Graphemes(std::string_view text)
    {
        UErrorCode status = U_ZERO_ERROR;
        // The UText reads the caller's bytes without copying them, so the text must outlive this
        // object. If opening fails, the failed status makes the following ICU call do nothing, and
        // the check below reports both.
        text_.reset(utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
        iterator_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) {
            throw std::runtime_error("grapheme iterator unavailable");
        }
        iterator_->setText(text_.get(), status);
    }
    icu::BreakIterator& operator*() { return *iterator_; }
    icu::BreakIterator* operator->() { return iterator_.get(); }

private:
    std::unique_ptr<UText, UTextCloser> text_;
    std::unique_ptr<icu::BreakIterator> iterator_;
};

// The code point starting at `offset`, or a negative value for an ill-formed sequence.
UChar32 codePointAt(std::string_view text, std::size_t offset)
{
    int32_t index = static_cast<int32_t>(offset);
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), index, static_cast<int32_t>(text.size()), c);
    return c;
}

// Roughly the power of ten of a decimal number's text, enough to tell overflow from underflow.
long decimalMagnitude(std::string_view text)
{
    // The result is the count of integer digits from the first nonzero one, or minus the zeros
    // that lead the fraction, plus the exponent. "123.4e5" gives 3 + 5 = 8, "0.00012" gives -3,
    // "1e400" gives 401 and "1e-400" gives -399.
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = text.starts_with('-') ? 1 : 0;
    long integerDigits = 0;
    long leadingZeros = 0;
    bool significant = false;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        significant = significant || text[i] != '0';
        integerDigits += significant ? 1 : 0;
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && isDigit(text[i]); ++i) {
            significant = significant || text[i] != '0';
            leadingZeros += significant ? 0 : 1;
        }
    }
    long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool negative = i < text.size() && text[i] == '-';
        i += (i < text.size() && (text[i] == '-' || text[i] == '+')) ? 1 : 0;
        for (; i < text.size() && isDigit(text[i]); ++i) {
            // The cap keeps a very long exponent from overflowing long while staying far beyond
            // any double's range.
            exponent = std::min(exponent * 10 + (text[i] - '0'), 1'000'000L);
        }
        exponent = negative ? -exponent : exponent;
    }
    return (integerDigits > 0 ? integerDigits : -leadingZeros) + exponent;
}

bool isSpaceOrTab(UChar32 c)
{
    // Tab plus the Unicode space separators (Zs), such as the ordinary and the no-break space;
    // line breaks are not included.
    return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

bool isSpaceOrNewline(UChar32 c)
{
    // Adds LF, VT, FF, CR, NEL and the Unicode line and paragraph separators.
    return isSpaceOrTab(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Drops code points from both ends while `drop` accepts them. An ill-formed sequence stops the
// scan, so invalid bytes are kept. When everything is dropped, the front scan reaches the end and
// the result is empty.
std::string trimCodePoints(std::string_view text, bool (*drop)(UChar32))
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !drop(c)) {
            break;
        }
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        // The back scan uses `start` as its lower limit, so it never walks into the part already
        // trimmed at the front.
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !drop(c)) {
            break;
        }
        end = previous;
    }
    return std::string(text.substr(start, end - start));
}

// Drops whole grapheme clusters whose first code point is Unicode White_Space. A space followed by
// a combining mark is one cluster, so the mark goes with it rather than being left behind as with
// code-point trimming.
std::string trimGraphemes(std::string_view text)
{
    Graphemes graphemes(text);
    auto isWhite = [&](int32_t offset) {
        const UChar32 c = codePointAt(text, offset);
        return c >= 0 && u_isUWhiteSpace(c);
    };
    int32_t start = graphemes->first();
    while (start < static_cast<int32_t>(text.size()) && isWhite(start)) {
        start = graphemes->following(start);
    }
    int32_t end = static_cast<int32_t>(text.size());
    while (end > start) {
        // preceding gives the offset where the last cluster before `end` starts.
        const int32_t previous = graphemes->preceding(end);
        if (!isWhite(previous)) {
            break;
        }
        end = previous;
    }
    return std::string(text.substr(start, end - start));
}

} // namespace

bool isValidUtf8(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    // The ICU decoder indexes with int32_t, so longer texts are refused before any byte is read.
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
        return false;
    }
    for (int32_t i = 0; i < length;) {
        // Runs of ASCII, the bulk of settings files, eight bytes at a time.
        if (length - i >= 8) {
            std::uint64_t block = 0;
            std::memcpy(&block, bytes + i, sizeof block);
            // A clear top bit in all eight bytes means eight ASCII characters. memcpy reads the
            // block without needing alignment.
            if ((block & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        UChar32 c;
        U8_NEXT(bytes, i, length, c); // ICU's decoder refuses overlongs, surrogates and > U+10FFFF
        if (c < 0) {
            return false;
        }
    }
    return true;
}

std::size_t graphemeCount(std::string_view text)
{
    if (text.empty()) {
        return 0;
    }
    // Plain ASCII needs no break iterator (costly to create): every byte is one character except
    // that CR LF is one.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // "a\r\nb" has 4 bytes and one pair, so it counts 3. The search resumes after each pair,
        // so "\r\n\r\n" counts 2.
        std::size_t pairs = 0;
        for (std::size_t at = text.find("\r\n"); at != std::string_view::npos;
             at = text.find("\r\n", at + 2)) {
            ++pairs;
        }
        return text.size() - pairs;
    }
    Graphemes graphemes(text);
    std::size_t count = 0;
    graphemes->first();
    // Each boundary after the first ends one cluster, so the number of steps before DONE is the
    // cluster count.
    while (graphemes->next() != icu::BreakIterator::DONE) {
        ++count;
    }
    return count;
}

std::size_t utf16Length(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    std::size_t units = 0;
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // Code points above U+FFFF take a surrogate pair: "😀" (4 bytes) counts 2 and "é" (2 bytes)
        // counts 1.
        units += (c > 0xFFFF) ? 2 : 1; // an ill-formed sequence becomes one U+FFFD
    }
    return units;
}

// Takes whole clusters while their UTF-16 total stays within maxUnits, so a cluster is never
// split. "ab😀" with maxUnits 3 sums 1, 2, then 4 and stops, giving "ab". A maxUnits of 0 gives an
// empty string.
std::string prefixWithinUtf16(std::string_view text, std::size_t maxUnits)
{
    if (text.empty()) {
        return {};
    }
    Graphemes graphemes(text);
    std::size_t units = 0;
    int32_t kept = graphemes->first();
    for (int32_t end = graphemes->next(); end != icu::BreakIterator::DONE; end = graphemes->next()) {
        units += utf16Length(text.substr(kept, end - kept));
        if (units > maxUnits) {
            break;
        }
        kept = end;
    }
    return std::string(text.substr(0, kept));
}

std::string trim(std::string_view text, TrimSet set)
{
    switch (set) {
    case TrimSet::spacesAndTabs:
        return trimCodePoints(text, isSpaceOrTab);
    case TrimSet::whiteSpaceAndNewlines:
        return trimCodePoints(text, isSpaceOrNewline);
    case TrimSet::whiteSpace:
        return trimGraphemes(text);
    }
    // Reached only by a value outside the three named sets, which leaves the text unchanged.
    return std::string(text);
}

std::string lowercased(std::string_view text)
{
    // ASCII lower-cases alike under every rule: the environment and identifiers read at start need no
    // ICU, whose code and data then stay untouched in an idle process.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return out;
    }
    // The root locale keeps the result independent of the user's language, so, for example, no
    // Turkish dotless-i rule applies.
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string capitalizedWords(std::string_view text)
{
    const icu::UnicodeString source
        = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // A word is a run of letters or digits together with combining marks (category M), so an
    // accent stays inside its word.
    auto inWord = [](UChar32 c) { return u_isalnum(c) || (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0; };
    icu::UnicodeString result;
    int32_t i = 0;
    while (i < source.length()) {
        const UChar32 c = source.char32At(i);
        if (!inWord(c)) {
            result.append(c);
            i = source.moveIndex32(i, 1);
            continue;
        }
        int32_t end = i;
        while (end < source.length() && inWord(source.char32At(end))) {
            end = source.moveIndex32(end, 1);
        }
        icu::UnicodeString word(source, i, end - i);
        // Each run is title-cased as one word: its first character is title-cased exactly where
        // the run starts and the rest is lowercased. "o'neil 2ND" becomes "O'Neil 2nd", because
        // the apostrophe splits the words and the digit takes the title-case step.
        word.toTitle(
            nullptr, icu::Locale::getRoot(), U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_BREAK_ADJUSTMENT);
        result.append(word);
        i = end;
    }
    std::string out;
    result.toUTF8String(out);
    return out;
}

std::optional<double> parseDouble(std::string_view text)
{
    // from_chars takes no leading "+" and reads no hexadecimal form in general format.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        // "+-1" is refused, because from_chars would otherwise read the minus sign.
        if (text.starts_with('-')) {
            return std::nullopt;
        }
    }
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "1.5x" and "1e" are refused, and so is empty text.
    // from_chars also accepts "inf" and "nan".
    if (text.empty() || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    // from_chars gives no value when the result is out of range, so the magnitude decides it:
    // "1e400" (401) becomes infinity and "-1e-400" (-399) becomes -0.0.
    if (result.ec == std::errc::result_out_of_range) {
        const bool negative = text.starts_with('-');
        if (decimalMagnitude(text) > 0) {
            return negative ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
        }
        return negative ? -0.0 : 0.0;
    }
    if (result.ec != std::errc()) {
        return std::nullopt;
    }
    return value;
}

} // namespace nocturo::base
