// The machine name as a machine-info file gives it, and the device label made from it (or from any
// text): the label is always 1 to 40 characters of the safe set, single-spaced, never padded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "devices/LocalTools.h"

namespace {

void checkLabel(const std::string& label)
{
    if (label.empty() || label.size() > 40 || label.front() == ' ' || label.back() == ' '
        || label.find("  ") != std::string::npos) {
        std::abort();
    }
    for (const char c : label) {
        if (c < ' ' || c > '~') {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using nocturo::LocalTools;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto name = LocalTools::prettyHostName(text);
    if (name && name->empty()) {
        std::abort();
    }
    if (name) {
        checkLabel(LocalTools::label(*name));
    }
    checkLabel(LocalTools::label(std::string(text)));
    return 0;
}
