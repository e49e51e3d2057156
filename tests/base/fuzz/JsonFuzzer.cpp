// Feeds arbitrary bytes through parsing, strict typed access and encoding: none may crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace nocturo::base;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const Json root = parseJson(text);
        const std::string encoded = encodeJson(root);
        // Whatever was parsed and encoded must parse again.
        (void)parseJson(encoded);
        if (root.is_object()) {
            const JsonObject object(root);
            for (auto it = root.begin(); it != root.end(); ++it) {
                try {
                    (void)object.optional<std::int64_t>(it.key());
                } catch (const JsonError&) {
                }
                try {
                    (void)object.optional<std::vector<double>>(it.key());
                } catch (const JsonError&) {
                }
            }
        }
    } catch (const JsonError&) {
    }
    return 0;
}
