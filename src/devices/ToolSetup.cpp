/*
 * Merges this system's part of a coding tool's settings into that tool's own settings file and
 * leaves the user's other settings in place. update picks the file for the client, reads its
 * current content (a missing or blank file counts as empty), builds that client's changes and
 * compares only the members they set. When something differs, the original is backed up once and
 * the file is replaced through PrivateFile. JSON is written back with sorted keys, two-space
 * indents and the user's number text kept, so an unchanged merge gives the same bytes. Content the
 * code won't edit ends in a Problem, which message turns into text for the user.
 */
#include "devices/ToolSetup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "account/BuildSettings.h"
#include "devices/LocalTools.h"
#include "devices/PrivateFile.h"
#include "ui/Format.h"

namespace nocturo {

namespace {

using base::Json;
using Problem = ToolSetup::Problem;

[[noreturn]] void fail(Problem::Kind kind)
{
    throw Problem(kind);
}

// stat follows links, so a link whose target is missing counts as no item.
bool itemExists(const ToolSetup::Path& path)
{
    struct ::stat status { };
    return ::stat(path.c_str(), &status) == 0;
}

// A backup that really holds a copy: the user's own regular file with something in it. A pipe, a
// link to a device or an empty file left at its path is no copy of the settings at all.
bool realBackup(const ToolSetup::Path& path)
{
    struct ::stat status { };
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::getuid()
        && status.st_size > 0;
}

bool isBlank(std::string_view text)
{
    return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

bool endsEndpoint(std::string_view text, std::size_t at)
{
    if (at == text.size()) {
        return true;
    }
    const char next = text[at];
    return next == '/' || next == '"' || next == '\'' || next == ' ' || next == '\t' || next == '\n'
        || next == '\r' || next == '\f' || next == '\v';
}

bool containsEndpoint(std::string_view text, std::string_view endpoint)
{
    // Every occurrence is tried, so a near miss early in the text doesn't hide a real mention
    // later on.
    for (std::size_t at = text.find(endpoint); at != std::string_view::npos;
         at = text.find(endpoint, at + 1)) {
        if (endsEndpoint(text, at + endpoint.size())) {
            return true;
        }
    }
    return false;
}

// The user's member `key` of `object` as an object: absent is empty, anything else but an object
// is a file this system won't edit.
Json objectMember(const Json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end()) {
        return Json::object();
    }
    if (!found->is_object()) {
        fail(Problem::unreadable);
    }
    return *found;
}

// The user's entries of one event minus this system's, then ours.
Json mergeHookList(const Json& user, const Json& ours)
{
    // Our part comes from the record, so a non-array there is a bad setup, while a non-array in
    // the user's file makes it unreadable.
    if (!ours.is_array()) {
        fail(Problem::badSetup);
    }
    Json merged = Json::array();
    if (!user.is_null()) {
        if (!user.is_array()) {
            fail(Problem::unreadable);
        }
        // The user's entries that point at this service are dropped before ours are appended, so a
        // repeated merge replaces earlier entries instead of adding copies. Example: user [A,
        // oldOurs] with ours [new] gives [A, new].
        for (const Json& entry : user) {
            if (!ToolSetup::mentionsOurService(entry)) {
                merged.push_back(entry);
            }
        }
    }
    for (const Json& entry : ours) {
        merged.push_back(entry);
    }
    return merged;
}

Json mergeHooks(Json user, const Json& ours)
{
    // Only events named in ours are touched; the user's other events stay as they were.
    for (const auto& [event, list] : ours.items()) {
        auto found = user.find(event);
        user[event] = mergeHookList(found == user.end() ? Json() : *found, list);
    }
    return user;
}

const Json* member(const Json& object, const char* key)
{
    // A non-object and a missing key both give null, so callers test one pointer.
    if (!object.is_object()) {
        return nullptr;
    }
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

void appendString(std::string& out, const Json& value)
{
    // nlohmann writes "/" as is and keeps non-ASCII text; invalid UTF-8 throws.
    out += value.dump(-1, ' ', false, Json::error_handler_t::strict);
}

void pretty(std::string& out, const Json& value, int depth)
{
    // Stops the recursion on deeply nested input before anything is written.
    if (depth > base::maxJsonDepth) {
        throw base::JsonError("nesting too deep to write");
    }
    // Members sit two spaces deeper than their container, whose closing bracket lines up with it.
    // Example: {"b":1,"a":[]} at depth 0 comes out as "{\n  \"a\" : [],\n  \"b\" : 1\n}".
    const std::size_t indent = static_cast<std::size_t>(depth + 1) * 2;
    const std::size_t closing = static_cast<std::size_t>(depth) * 2;
    if (value.is_object()) {
        if (value.empty()) {
            out += "{}";
            return;
        }
        // Keys are written sorted (code point order), so a file we rewrite always comes out the same.
        std::vector<std::pair<const std::string*, const Json*>> members;
        members.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it) {
            members.emplace_back(&it.key(), &it.value());
        }
        const auto byKey = [](const auto& a, const auto& b) { return *a.first < *b.first; };
        if (!std::is_sorted(members.begin(), members.end(), byKey)) { // a file written here already is
            std::sort(members.begin(), members.end(), byKey);
        }
        out += "{\n";
        bool first = true;
        for (const auto& [key, member] : members) {
            out += first ? "" : ",\n";
            first = false;
            out.append(indent, ' ');
            base::appendJsonString(out, *key, false);
            out += " : ";
            pretty(out, *member, depth + 1);
        }
        out += '\n';
        out.append(closing, ' ');
        out += '}';
    } else if (value.is_array()) {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        bool first = true;
        for (const Json& element : value) {
            out += first ? "" : ",\n";
            first = false;
            out.append(indent, ' ');
            pretty(out, element, depth + 1);
        }
        out += '\n';
        out.append(closing, ' ');
        out += ']';
    } else if (value.is_string()) {
        base::appendJsonString(out, value.get_ref<const std::string&>(), false);
    } else if (auto kept = base::keptNumberText(value)) {
        out += *kept; // the user's number, exactly as the file had it
    } else {
        // NaN and infinity have no JSON form, so they fail rather than being written.
        if (value.is_number_float() && !std::isfinite(value.get<double>())) {
            throw base::JsonError("number out of range");
        }
        appendString(out, value);
    }
}

} // namespace

const char* ToolSetup::Problem::what() const noexcept
{
    switch (kind_) {
    case otherTelemetry:
        return "the tool sends its usage elsewhere";
    case unreadable:
        return "the settings file can't be edited safely";
    case otherHooks:
        return "the user's own hooks are in the way";
    case badSetup:
        break;
    }
    return "not a setup this system builds";
}

bool ToolSetup::installed(std::string_view client, const Path& home)
{
    // Any one existing directory among a client's candidates counts as installed; an unknown
    // client has none and gives false.
    std::vector<Path> items;
    if (client == "claude") {
        items = { home / ".claude" };
    } else if (client == "codex") {
        items = { home / ".codex" };
    } else if (client == "antigravity") {
        items = { home / ".gemini" };
    } else if (client == "cursor") {
        items = { home / ".cursor" };
    } else if (client == "cline") {
        items = { home / "Documents/Cline", home / ".cline" };
    }
    for (const Path& item : items) {
        if (itemExists(item)) {
            return true;
        }
    }
    return false;
}

std::optional<ToolSetup::Path> ToolSetup::file(std::string_view client, const Path& home)
{
    // The first location listed for the client decides the path under home; a client with no
    // location gives nothing.
    for (const auto& location : LocalTools::locations) {
        if (location.client == client) {
            return home / location.path;
        }
    }
    return std::nullopt;
}

std::string ToolSetup::readText(const Path& file)
{
    // A missing file reads as empty, which callers treat as a file still to be created.
    if (!itemExists(file)) {
        return {};
    }
    auto text = LocalTools::read(file);
    if (!text) {
        fail(Problem::unreadable);
    }
    return *text;
}

Json ToolSetup::readObject(const Path& file)
{
    const std::string text = readText(file);
    if (isBlank(text)) {
        return Json::object();
    }
    Json object;
    try {
        // Keeps each number's text as written, which pretty writes back unchanged.
        object = base::parseJsonKeepingNumbers(text);
    } catch (const std::exception&) {
        fail(Problem::unreadable);
    }
    if (!object.is_object()) {
        fail(Problem::unreadable);
    }
    return object;
}

bool ToolSetup::mentionsOurDomain(std::string_view text)
{
    const BuildSettings& settings = BuildSettings::current();
    // Endpoints must match on a boundary; the comment markers must appear together with the
    // build's web host.
    return containsEndpoint(text, settings.apiEndpoint) || containsEndpoint(text, settings.siblingApiEndpoint)
        || text.find("# Nocturo (" + settings.webHost() + "):") != std::string_view::npos
        || text.find("# Duskward (" + settings.siblingWebHost + "):") != std::string_view::npos;
}

bool ToolSetup::mentionsOurService(const Json& value)
{
    try {
        std::string text;
        // Wrapping the value in a one-element array lets any value, a bare string included, be
        // dumped the same way. A dump that throws, for instance on invalid UTF-8, counts as no
        // mention, so the entry is treated as the user's.
        appendString(text, Json::array({ value }));
        return mentionsOurDomain(text);
    } catch (const std::exception&) {
        return false;
    }
}

bool ToolSetup::sameJson(const Json& a, const Json& b)
{
    const auto keptA = base::keptNumberText(a);
    const auto keptB = base::keptNumberText(b);
    // When kept text is on either side and both are numbers, equal text settles it; otherwise the
    // numeric values decide.
    if ((keptA || keptB) && (keptA || a.is_number()) && (keptB || b.is_number())) {
        if (keptA && keptB && *keptA == *keptB) {
            return true;
        }
        const auto x = base::jsonNumberValue(a);
        const auto y = base::jsonNumberValue(b);
        return x && y && *x == *y;
    }
    if (a.is_number() && b.is_number()) {
        // With a float on either side both compare as doubles, so 1 equals 1.0.
        if (a.is_number_float() || b.is_number_float()) {
            return a.get<double>() == b.get<double>();
        }
        // A signed and an unsigned integer are equal only when the signed one is non-negative with
        // the same value: 5 and 5u are equal, while -1 never equals an unsigned value.
        if (a.is_number_unsigned() != b.is_number_unsigned()) {
            const Json& u = a.is_number_unsigned() ? a : b;
            const Json& s = a.is_number_unsigned() ? b : a;
            return s.get<std::int64_t>() >= 0
                && u.get<std::uint64_t>() == static_cast<std::uint64_t>(s.get<std::int64_t>());
        }
        return a == b;
    }
    if (a.type() != b.type()) {
        return false;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) {
            return false;
        }
        // Objects compare member by member through find, so key order doesn't matter.
        for (const auto& [key, value] : a.items()) {
            auto other = b.find(key);
            if (other == b.end() || !sameJson(value, *other)) {
                return false;
            }
        }
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!sameJson(a[i], b[i])) {
                return false;
            }
        }
        return true;
    }
    return a == b;
}

Json ToolSetup::claudeChanges(const Json& current, const Json& settings)
{
    const Json* ourEnv = member(settings, "env");
    if (!ourEnv || !ourEnv->is_object()) {
        fail(Problem::badSetup);
    }
    Json env = objectMember(current, "env");
    // A user endpoint that points anywhere else means the tool already reports elsewhere, and the
    // merge stops rather than redirect it.
    for (const char* name : { "OTEL_EXPORTER_OTLP_ENDPOINT", "OTEL_EXPORTER_OTLP_METRICS_ENDPOINT" }) {
        const Json* theirs = member(env, name);
        if (theirs && theirs->is_string() && !mentionsOurDomain(theirs->get_ref<const std::string&>())) {
            fail(Problem::otherTelemetry);
        }
    }
    // Exporter names are refused only when both sides hold strings that differ.
    for (const char* name : { "OTEL_METRICS_EXPORTER", "OTEL_LOGS_EXPORTER" }) {
        const Json* theirs = member(env, name);
        const Json* ours = member(*ourEnv, name);
        if (theirs && ours && theirs->is_string() && ours->is_string() && *theirs != *ours) {
            fail(Problem::otherTelemetry);
        }
    }
    // Our env values win over the user's for the same names; the user's other variables stay.
    for (const auto& [name, value] : ourEnv->items()) {
        env[name] = value;
    }

    std::optional<Json> hooks;
    if (const Json* ourHooks = member(settings, "hooks"); ourHooks && ourHooks->is_object()) {
        hooks = mergeHooks(objectMember(current, "hooks"), *ourHooks);
    }
    const Json* ourStatus = member(settings, "statusLine");
    const Json* theirStatus = member(current, "statusLine");
    // The status line is taken only when the user has none or theirs already points at this
    // service.
    const bool takeStatus = ourStatus && (!theirStatus || mentionsOurService(*theirStatus));

    // changes always holds env, and hooks and statusLine only when set above, so update compares
    // just these members.
    Json changes = Json::object();
    changes["env"] = std::move(env);
    if (hooks) {
        changes["hooks"] = std::move(*hooks);
    }
    if (takeStatus) {
        changes["statusLine"] = *ourStatus;
    }
    return changes;
}

Json ToolSetup::antigravityChanges(const Json&, const Json& hooks)
{
    // Our hooks object is the whole change; update has already limited it to one permitted key.
    return hooks;
}

Json ToolSetup::cursorChanges(const Json& current, const Json& hooks)
{
    const Json* version = member(hooks, "version");
    const Json* ourHooks = member(hooks, "hooks");
    if (!version || !version->is_number_integer() || *version != 1 || !ourHooks || !ourHooks->is_object()) {
        fail(Problem::badSetup);
    }
    // sameJson lets the user's 1.0 pass as version 1; any other version is a format this code
    // doesn't edit.
    if (const Json* theirs = member(current, "version"); theirs && !sameJson(*theirs, 1)) {
        fail(Problem::unreadable);
    }
    Json changes = Json::object();
    changes["version"] = 1;
    changes["hooks"] = mergeHooks(objectMember(current, "hooks"), *ourHooks);
    return changes;
}

Json ToolSetup::applied(Json current, Json changes)
{
    // Each top-level member named in changes replaces the user's whole member; members not named
    // are kept.
    for (auto& [key, value] : changes.items()) {
        current[key] = std::move(value);
    }
    return current;
}

std::string ToolSetup::prettyJson(const Json& value)
{
    std::string out;
    pretty(out, value, 0);
    return out;
}

ToolSetup::Path ToolSetup::backupPath(const Path& file)
{
    return Path(file.string() + "." + std::string(backupExtension));
}

void ToolSetup::backUpOnce(const Path& file)
{
    if (!itemExists(file)) {
        return;
    }
    const Path backup = backupPath(file);
    // Once a real backup exists it is never overwritten, so it keeps the file as it was before the
    // first merge.
    if (realBackup(backup)) {
        try {
            PrivateFile::tighten(backup);
        } catch (const std::exception&) {
            // A loose backup is no reason to leave the tool unconnected.
        }
        return;
    }
    const auto bytes = LocalTools::read(file);
    if (!bytes) {
        fail(Problem::unreadable);
    }
    PrivateFile::write(*bytes, backup, false);
    // The backup's folder entry is flushed before the settings file is replaced, so a crash can't
    // leave a new file without its backup.
    PrivateFile::syncFolder(backup);
}

void ToolSetup::write(const Json& object, const Path& file)
{
    // The text is built before the backup and the write, so a value that can't be written fails
    // before any file changes.
    const std::string text = prettyJson(object) + "\n";
    backUpOnce(file);
    PrivateFile::write(text, file, false);
}

bool ToolSetup::update(const Json& record, std::string_view client, const Path& home)
{
    const auto path = file(client, home);
    if (!path || !record.is_object()) {
        fail(Problem::badSetup);
    }
    // With nothing to write, the files are still brought to owner-only permissions; a failure on
    // the backup is ignored, one on the settings file is not.
    auto unchanged = [&] {
        PrivateFile::tighten(*path);
        try {
            PrivateFile::tighten(backupPath(*path));
        } catch (const std::exception&) {
        }
        return false;
    };
    auto finishJson = [&](bool same, const Json& merged) {
        // A missing file is always written, even when the changes compare equal.
        if (itemExists(*path) && same) {
            return unchanged();
        }
        write(merged, *path);
        return true;
    };

    // The tools whose settings are a JSON file: the record's member with our part, and what merging it
    // changes in the file.
    struct JsonTool {
        std::string_view client;
        const char* part;
        Json (*changes)(const Json& current, const Json& ours);
    };
    // Each JSON client names the record member holding our part and the function that turns it
    // into changes.
    static constexpr JsonTool jsonTools[] = {
        { "claude", "settings", &claudeChanges },
        { "antigravity", "hooks", &antigravityChanges },
        { "cursor", "hooks", &cursorChanges },
    };
    const auto tool = std::find_if(std::begin(jsonTools), std::end(jsonTools),
        [&](const JsonTool& candidate) { return candidate.client == client; });
    if (tool != std::end(jsonTools)) {
        const Json* part = member(record, tool->part);
        if (!part || !part->is_object()) {
            fail(Problem::badSetup);
        }
        // For this client the part is written as it stands, so only its one permitted key is
        // accepted.
        if (client == "antigravity") {
            for (const auto& [key, value] : part->items()) {
                if (key != "duskward") {
                    fail(Problem::badSetup);
                }
            }
        }
        Json current = readObject(*path);
        // A merge sets only the members of its changes, so only they are compared: a settings file near
        // the size limit is neither copied nor compared whole.
        Json changes = tool->changes(current, *part);
        const auto& set = changes.items();
        // same is true only when every changed member already exists with an equal value; an empty
        // set of changes counts as same.
        const bool same = std::all_of(set.begin(), set.end(), [&](const auto& change) {
            const auto was = current.find(change.key());
            return was != current.end() && sameJson(*was, change.value());
        });
        return finishJson(same, applied(std::move(current), std::move(changes)));
    }
    if (client == "codex") {
        const Json* toml = member(record, "configToml");
        // rfind at position 0 tests that our TOML begins with the "[otel]" header.
        if (!toml || !toml->is_string() || toml->get_ref<const std::string&>().rfind("[otel]", 0) != 0) {
            fail(Problem::badSetup);
        }
        const std::string current = readText(*path);
        const std::string merged = mergeCodex(current, toml->get_ref<const std::string&>());
        // Equal text means the merge changes nothing, so no backup or write happens.
        if (merged == current) {
            return unchanged();
        }
        backUpOnce(*path);
        PrivateFile::write(merged, *path, false);
        return true;
    }
    // cline
    const Json* executables = member(record, "executables");
    if (!executables || !executables->is_object()) {
        fail(Problem::badSetup);
    }
    // The executables go into a map keyed by name, sorted and one per name, and are written in the
    // folder that holds the client's configured path.
    std::map<std::string, std::string> entries;
    for (const auto& [name, text] : executables->items()) {
        if (!text.is_string()) {
            fail(Problem::badSetup);
        }
        entries[name] = text.get<std::string>();
    }
    return writeCline(entries, path->parent_path());
}

std::string ToolSetup::message(std::exception_ptr error, std::string_view client)
{
    const std::string name = Format::client(std::string(client));
    try {
        // A null error gets the generic text, like any failure that isn't a Problem.
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const Problem& problem) {
        // badSetup falls through to the generic message, as do exceptions of every other type.
        switch (problem.kind()) {
        case Problem::otherTelemetry:
            return name + " already sends its usage to another service, so Nocturo left its settings alone.";
        case Problem::unreadable:
            return name + "'s settings file isn't in a shape Nocturo can safely edit.";
        case Problem::otherHooks:
            return name
                + " already runs your own hooks where Nocturo's would go, so Nocturo left them alone.";
        case Problem::badSetup:
            break;
        }
    } catch (...) {
        // Any other failure is the generic one below.
    }
    return "Couldn't update " + name + "'s settings. Try again.";
}

} // namespace nocturo
