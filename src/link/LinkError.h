#pragma once

#include <exception>
#include <string>

namespace nocturo {

// The phone link's errors. The texts of `code` and `frame` speak to the phone app's user, who pastes
// codes and receives summaries; the phone app reads the same records with the same rules.
class LinkError : public std::exception {
public:
    enum Kind {
        code, // a pairing code that does not parse
        storage, // the random generator or the secret store failed, or the stored key is unreadable
        frame, // a day summary that fails validation
    };

    explicit LinkError(Kind kind)
        : kind_(kind)
    {
    }

    Kind kind() const { return kind_; }
    // The user-facing sentence.
    const char* what() const noexcept override;

    bool operator==(const LinkError&) const = default;

private:
    Kind kind_;
};

} // namespace nocturo
