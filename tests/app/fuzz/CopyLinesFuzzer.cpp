// The lines running copies exchange: the first line of the input is a greeting as a caller reads it, the
// rest one request line as a listener reads it. Whatever is refused, nothing may crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/SingleCopy.h"
#include "platform/linux/LocalCopies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using nocturo::SingleCopy;
    using nocturo::platform::LocalCopies;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\n');
    const std::string_view greeting = input.substr(0, split);
    const std::string_view request
        = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    if (const auto build = LocalCopies::parseGreeting(greeting)) {
        const std::int64_t number = SingleCopy::parseBuild(build->value_or(""));
        if (number != 0 && build->value_or("").find_first_not_of("+-0123456789") != std::string_view::npos) {
            std::abort();
        }
        SingleCopy::Copy copy(std::nullopt, *build);
        (void)copy;
    }
    if (const auto asked = LocalCopies::parseRequest(request)) {
        const bool quit = asked->kind == LocalCopies::Request::quit;
        if (quit ? request != "quit"
                 : (!LocalCopies::acceptsName(asked->name) || request != "post " + asked->name)) {
            std::abort();
        }
    }
    return 0;
}
