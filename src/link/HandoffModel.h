#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "async/Published.h"

namespace nocturo {

class Account;

// The phone sign-in code. For now it only holds what the feed resets; fetching and showing a code
// come with the phone link.
class HandoffModel : public async::Observable {
public:
    enum class State {
        idle, // no code shown and none being fetched
        loading,
        showing,
        failed,
    };

    explicit HandoffModel(Account& account);

    // Raising it makes a code request still running drop its outcome.
    std::int64_t generation = 0;
    async::Published<State> state { *this, State::idle };
    // The QR code of the shown code, as PNG bytes.
    async::Published<std::optional<std::string>> qr { *this };

private:
    Account& account_;
};

} // namespace nocturo
