#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nocturo {

// The rules of invite codes: "^[a-z0-9][a-z0-9-]{3,31}$" once normalised.
struct InviteCode {
    // A typed code in its one form: trimmed, lower-cased, and of the code form; else nothing.
    static std::optional<std::string> normalize(std::string_view text);
    // The code out of a pasted code or whole invite link (its last path piece); else nothing.
    static std::optional<std::string> parse(std::string_view text);
    // The label sent with a new invite: trimmed, cut to 40 UTF-16 units at a character boundary.
    static std::optional<std::string> label(std::string_view text);

    static bool hasCodeForm(std::string_view code);
};

} // namespace nocturo
