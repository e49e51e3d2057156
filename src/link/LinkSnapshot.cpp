/*
 * Checks, encodes and decodes the day summary sent to phones. validate applies the shared limits
 * and throws LinkError::frame, through require, at the first rule that fails. json writes the
 * record, and fromJson reads it back without validating. line combines validate and json, so a
 * phone receives either a valid record or the fixed unavailable line.
 */
#include "link/LinkSnapshot.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "base/Json.h"
#include "base/Text.h"
#include "link/LinkError.h"

namespace nocturo {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "dddd-dd-dd" in ASCII digits, nothing more.
bool isDayText(std::string_view day)
{
    // Checks shape only: "2024-1-05" fails on length, while any ten characters with digits around
    // dashes at 4 and 7 pass.
    if (day.size() != 10 || day[4] != '-' || day[7] != '-') {
        return false;
    }
    for (std::size_t i : { 0, 1, 2, 3, 5, 6, 8, 9 }) {
        if (!isDigit(day[i])) {
            return false;
        }
    }
    return true;
}

bool isKnownTimeZone(std::string_view identifier)
{
    // Empty and invalid UTF-8 identifiers are refused before ICU converts them.
    if (identifier.empty() || !base::isValidUtf8(identifier)) {
        return false;
    }
    const auto id = icu::UnicodeString::fromUTF8(icu::StringPiece(identifier.data(), identifier.size()));
    // ICU answers an identifier it does not know with its unknown zone rather than null, hence the
    // comparison below.
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
    return zone && *zone != icu::TimeZone::getUnknown();
}

constexpr std::string_view allowedClients[] = { "claude", "codex", "cursor", "antigravity", "other" };

bool allowedClient(const std::string& client)
{
    return std::find(std::begin(allowedClients), std::end(allowedClients), client)
        != std::end(allowedClients);
}

void require(bool rule)
{
    if (!rule) {
        throw LinkError(LinkError::frame);
    }
}

} // namespace

void LinkSnapshot::validate(double now) const
{
    require(v == 1);
    // Both directions count: with now at 100000, a capturedAt of 70000 passes (30000 apart) and
    // 140000 fails (40000 apart); NaN or infinity fails isfinite first.
    require(std::isfinite(capturedAt) && std::fabs(now - capturedAt) <= maxAge);
    require(isDayText(day));
    // Grapheme clusters are counted, and the short-circuit skips the ICU lookup for a longer text.
    require(base::graphemeCount(timezone) <= 80 && isKnownTimeZone(timezone));
    require(std::isfinite(minutes) && minutes >= 0 && minutes <= 1500);
    require(limit >= 15 && limit <= 960);
    require(clients.size() <= 8);
    std::set<std::string> seen;
    for (const Reporter& reporter : clients) {
        require(allowedClient(reporter.client));
        seen.insert(reporter.client);
    }
    // A repeated client collapses in the set: two "codex" entries give 1 against 2 and fail.
    require(seen.size() == clients.size());
    // Absent tokens pass; present ones must be finite and between 0 and 1e15.
    require(!tokens || (std::isfinite(*tokens) && *tokens >= 0 && *tokens <= 1e15));
}

std::string LinkSnapshot::json() const
{
    base::Json object = base::Json::object();
    object["v"] = v;
    object["capturedAt"] = capturedAt;
    object["day"] = day;
    object["timezone"] = timezone;
    object["enabled"] = enabled;
    object["minutes"] = minutes;
    object["limit"] = limit;
    base::Json list = base::Json::array();
    for (const Reporter& reporter : clients) {
        list.push_back({ { "client", reporter.client }, { "active", reporter.active } });
    }
    object["clients"] = std::move(list);
    if (tokens) {
        object["tokens"] = *tokens;
    }
    object["tokensPartial"] = tokensPartial;
    return base::encodeJson(object);
}

LinkSnapshot::Reporter LinkSnapshot::Reporter::fromJson(const base::JsonObject& object)
{
    return { object.required<std::string>("client"), object.required<bool>("active") };
}

LinkSnapshot LinkSnapshot::fromJson(const base::JsonObject& object)
{
    LinkSnapshot snapshot;
    snapshot.v = object.required<std::int64_t>("v");
    snapshot.capturedAt = object.required<double>("capturedAt");
    snapshot.day = object.required<std::string>("day");
    snapshot.timezone = object.required<std::string>("timezone");
    snapshot.enabled = object.required<bool>("enabled");
    snapshot.minutes = object.required<double>("minutes");
    snapshot.limit = object.required<std::int64_t>("limit");
    snapshot.clients = object.required<std::vector<Reporter>>("clients");
    snapshot.tokens = object.optional<double>("tokens");
    snapshot.tokensPartial = object.required<bool>("tokensPartial");
    return snapshot;
}

std::string LinkSnapshot::line(const std::optional<LinkSnapshot>& snapshot, double now)
{
    if (snapshot) {
        try {
            snapshot->validate(now);
            // The line feed ends the record: one JSON line per send.
            return snapshot->json() + "\n";
        } catch (const LinkError&) {
        } catch (const base::JsonError&) {
        }
    }
    // Reached by an empty optional, a failed validation or a failed encoding alike.
    return std::string(unavailableLine);
}

} // namespace nocturo
