#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "account/AccountError.h"
#include "base/Json.h"

namespace nocturo {

// Checks shared by the decoders of the service's replies.
struct ReplyRules {
    // Decodes a reply body as T; a body that does not decode is an unsupported reply.
    template <typename T> static T decodeReply(std::string_view body)
    {
        try {
            return base::decodeJsonText<T>(body);
        } catch (const base::JsonError&) {
            throw AccountError(AccountError::unsupported);
        }
    }

    // Length in user-perceived characters lies in [min, max].
    static bool hasLength(std::string_view text, std::size_t min, std::size_t max);

    // The limit rounded half away from zero, when that has a 64-bit form.
    static std::optional<std::int64_t> roundedLimit(double limit);
};

} // namespace nocturo
