// The merges read files that other programs and the user write. Whatever the bytes, a merge either
// refuses with a ToolSetup::Problem or gives a result that merges again to itself and that the JSON
// writer round-trips.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "account/BuildSettings.h"
#include "base/Json.h"
#include "devices/ToolSetup.h"
#include "devices/ToolTemplates.h"

namespace {

using nocturo::ToolSetup;
using nocturo::base::Json;

const std::string& key()
{
    static const std::string k
        = nocturo::BuildSettings::current().keyVendorPrefix + "_live_abcdefgh2345_" + std::string(43, 'A');
    return k;
}

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

void codex(std::string_view text)
{
    static const std::string table = nocturo::ToolTemplates::setup("codex", key())["configToml"];
    try {
        const std::string merged = ToolSetup::mergeCodex(text, table);
        check(merged.find(table) != std::string::npos);
        check(ToolSetup::mergeCodex(merged, table) == merged);
    } catch (const ToolSetup::Problem&) {
    }
}

// The file with the changes a merge of `ours` makes to it, as an update writes it.
Json merge(Json (*changes)(const Json&, const Json&), const Json& current, const Json& ours)
{
    return ToolSetup::applied(current, changes(current, ours));
}

void json(std::string_view text)
{
    Json current;
    try {
        current = nocturo::base::parseJson(text);
    } catch (const nocturo::base::JsonError&) {
        return;
    }
    if (!current.is_object()) {
        return;
    }
    for (const char* client : { "claude", "cursor", "antigravity" }) {
        const Json record = nocturo::ToolTemplates::setup(client, key());
        try {
            Json merged;
            if (std::string_view(client) == "claude") {
                merged = merge(&ToolSetup::claudeChanges, current, record["settings"]);
                check(ToolSetup::sameJson(
                    merge(&ToolSetup::claudeChanges, merged, record["settings"]), merged));
            } else if (std::string_view(client) == "cursor") {
                merged = merge(&ToolSetup::cursorChanges, current, record["hooks"]);
                check(ToolSetup::sameJson(merge(&ToolSetup::cursorChanges, merged, record["hooks"]), merged));
            } else {
                merged = merge(&ToolSetup::antigravityChanges, current, record["hooks"]);
            }
            std::string written;
            try {
                written = ToolSetup::prettyJson(merged);
            } catch (const std::exception&) {
                continue; // text that was never valid UTF-8 can't be written back
            }
            check(ToolSetup::sameJson(nocturo::base::parseJson(written), merged));
        } catch (const ToolSetup::Problem&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    codex(text);
    json(text);
    return 0;
}
