#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "account/HandoffCode.h"
#include "async/Published.h"
#include "async/Task.h"
#include "base/Clock.h"
#include "ui/Bitmap.h"

namespace nocturo {

class Account;

// The phone sign-in code: asks the service for a short-lived code, turns its link into a QR code for
// the phone's camera, and keeps what the iPhone section draws. Outcomes that arrive after the code was
// put away, a newer request or a change of account are dropped.
class HandoffModel : public async::Observable {
public:
    struct State {
        enum Kind {
            showing, // a code was made; whether it is still live is judged from its deadline when drawn
            failed,
            idle,
            loading,
        };

        Kind kind = idle;
        std::optional<HandoffCode> code; // showing only
        std::string text; // failed only

        State(Kind kind = idle)
            : kind(kind)
        {
        }
        static State of(HandoffCode code);
        static State failure(std::string text);

        bool operator==(const State&) const = default;
    };

    // Makes the QR image of a text at about `pixels` wide; null when it cannot.
    using QRMaker = std::function<std::shared_ptr<const ui::Bitmap>(std::string_view text, int pixels)>;

    static constexpr int qrPixels = 340;
    static constexpr const char* signedOutText = "Your session ended. Sign in again.";
    static constexpr const char* unsupportedText = "Update Nocturo on this computer to show a sign-in code.";

    explicit HandoffModel(Account& account, QRMaker makeQR = defaultQR());

    async::Published<State> state { *this };
    async::Published<std::shared_ptr<const ui::Bitmap>> qr { *this };
    // Raised by every request that goes to the service and every reset.
    std::int64_t generation = 0;

    // Requests a code; never throws. Does nothing while a request is in flight.
    async::Task<void> show();
    // Puts the code away at once; a request still running drops its outcome.
    void reset();

    // The text shown for a failed request.
    static std::string message(std::exception_ptr error);
    // "Expires in 4:59", or nothing once the code has run out.
    static std::optional<std::string> countdown(const HandoffCode& code, base::WallTime now);

    static QRMaker defaultQR();

private:
    Account& account_;
    QRMaker makeQR_;
};

} // namespace nocturo
