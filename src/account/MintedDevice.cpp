/*
 * Reads a newly minted device reply and returns nothing, rather than throwing, on any fault.
 */
#include "account/MintedDevice.h"

#include "base/Json.h"
#include "base/Uuid.h"

namespace nocturo {

std::optional<MintedDevice> MintedDevice::decode(std::string_view body, const DeviceKey& pattern)
{
    base::Json root;
    try {
        root = base::parseJson(body);
    } catch (const base::JsonError&) {
        return std::nullopt;
    }
    if (!root.is_object())
        return std::nullopt;
    // Points into `root` for a string member and gives null otherwise. The pointers live as long
    // as `root`, and the result below copies them.
    auto text = [&](const char* name) -> const std::string* {
        auto member = root.find(name);
        return member != root.end() && member->is_string() ? member->get_ptr<const std::string*>() : nullptr;
    };
    const std::string* id = text("id");
    const std::string* prefix = text("prefix");
    const std::string* key = text("key");
    if (!id || !base::Uuid::parse(*id) || !prefix || !key)
        return std::nullopt;
    // The key must be one whole key for `pattern` and must contain the given prefix between
    // underscores, as "_" + prefix + "_".
    if (!pattern.isWholeKey(*key) || key->find("_" + *prefix + "_") == std::string::npos)
        return std::nullopt;
    return MintedDevice { *id, *prefix, *key };
}

} // namespace nocturo
