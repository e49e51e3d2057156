// The defaults file's text: whatever it holds, reading never crashes, and what was read writes out to a
// text that reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/posix/FileDefaults.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using nocturo::platform::FileDefaults;
    const auto values = FileDefaults::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!values) {
        return 0;
    }
    const std::string text = FileDefaults::encode(*values);
    const auto again = FileDefaults::decode(text);
    // Text that is not UTF-8 is written with replacement characters, so compare the second writing.
    if (!again || FileDefaults::encode(*again) != text) {
        std::abort();
    }
    return 0;
}
