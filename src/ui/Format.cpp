#include "ui/Format.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

namespace nocturo {

std::string Format::duration(double minutes)
{
    const double rounded = std::round(minutes);
    // No infinity is a duration, whichever its sign; past 64 bits nothing fits the text either.
    if (!std::isfinite(rounded) || rounded >= 9.2e18) {
        return "—";
    }
    const std::int64_t t = rounded < 1 ? 0 : static_cast<std::int64_t>(rounded);
    if (t <= 59) {
        return std::to_string(t) + "m";
    }
    const std::int64_t h = t / 60;
    const std::int64_t m = t % 60;
    if (m == 0) {
        return std::to_string(h) + "h";
    }
    return std::to_string(h) + "h " + std::to_string(m) + "m";
}

std::string Format::client(const std::string& identifier)
{
    static const std::pair<const char*, const char*> known[] = {
        { "claude", "Claude Code" },
        { "codex", "Codex" },
        { "cursor", "Cursor" },
        { "antigravity", "Antigravity" },
        { "cline", "Cline" },
    };
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(identifier);
    std::string lower;
    icu::UnicodeString(source).toLower(icu::Locale::getRoot()).toUTF8String(lower);
    for (const auto& [id, name] : known) {
        if (lower == id) {
            return name;
        }
    }
    // Word starts follow the ICU word boundaries, so "open-code" reads "Open-Code".
    std::string out;
    icu::UnicodeString(source).toTitle(nullptr, icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::string Format::lastSeen(std::optional<Date> date, Date now)
{
    if (!date) {
        return "Not seen yet";
    }
    // Two dates about 292 years apart overflow the clock's nanosecond count; such a distance is only
    // ever "days ago" (or a future date), so whole seconds of each are exact enough there.
    Date::rep ticks = 0;
    std::int64_t seconds = 0;
    if (!__builtin_sub_overflow(now.time_since_epoch().count(), date->time_since_epoch().count(), &ticks)) {
        seconds = std::chrono::duration_cast<std::chrono::seconds>(Date::duration(ticks)).count();
    } else if (now > *date) {
        seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count()
            - std::chrono::duration_cast<std::chrono::seconds>(date->time_since_epoch()).count();
    }
    const std::int64_t m = seconds < 0 ? 0 : seconds / 60;
    if (m <= 4) {
        return "Active now";
    }
    if (m <= 59) {
        return std::to_string(m) + "m ago";
    }
    if (m <= 2879) {
        return std::to_string(m / 60) + "h ago";
    }
    return std::to_string(m / 1440) + "d ago";
}

std::optional<std::string> Format::timeLeft(std::optional<Date> date, Date now)
{
    if (!date) {
        return std::nullopt;
    }
    const auto left = *date - now;
    if (left <= Date::duration::zero()) {
        return "Expired";
    }
    const auto days = std::chrono::duration_cast<std::chrono::days>(left).count();
    if (days == 0) {
        return "Less than a day left";
    }
    return days == 1 ? std::string("1 day left") : std::to_string(days) + " days left";
}

namespace {

std::string formatted(const icu::number::LocalizedNumberFormatter& formatter, std::int64_t value)
{
    UErrorCode status = U_ZERO_ERROR;
    const auto text = formatter.formatInt(value, status).toString(status);
    if (U_FAILURE(status)) {
        return std::to_string(value);
    }
    std::string out;
    text.toUTF8String(out);
    return out;
}

// A formatter for the default locale, made again only when that changes: making one costs far more than
// formatting with it, and the popover formats numbers at every redraw.
template <typename Make> const icu::number::LocalizedNumberFormatter& forDefaultLocale(Make make)
{
    struct Kept {
        std::string locale;
        std::optional<icu::number::LocalizedNumberFormatter> formatter;
    };
    thread_local Kept kept;
    const icu::Locale& locale = icu::Locale::getDefault();
    if (!kept.formatter || kept.locale != locale.getName()) {
        kept.formatter = make(locale);
        kept.locale = locale.getName();
    }
    return *kept.formatter;
}

} // namespace

std::string Format::count(std::int64_t value)
{
    return formatted(forDefaultLocale([](const icu::Locale& locale) {
        return icu::number::NumberFormatter::withLocale(locale);
    }),
        value);
}

std::string Format::compact(double value)
{
    const double whole = std::trunc(value);
    if (!std::isfinite(whole) || whole < -9.2e18 || whole > 9.2e18) {
        return "—";
    }
    return formatted(forDefaultLocale([](const icu::Locale& locale) {
        return icu::number::NumberFormatter::withLocale(locale).notation(
            icu::number::Notation::compactShort());
    }),
        static_cast<std::int64_t>(whole));
}

} // namespace nocturo
