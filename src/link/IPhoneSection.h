#pragma once

#include <cstdint>
#include <string>

#include "account/HandoffCode.h"
#include "async/Task.h"
#include "ui/View.h"

namespace nocturo {

namespace async {
class NotificationCenter;
}

class Account;
class HandoffModel;
class MacSharing;

// The collapsible "iPhone" section of the settings card: the phone sign-in code (a button, the QR code
// with its countdown, or what went wrong) and the Wi-Fi pairing disclosure. A code is put away as
// soon as the user may no longer be looking at it: on "Hide", when the content goes, and when any
// window of the application loses focus or the application stops being active. Its host observes the
// three models; `open` and the view state belong to the popover.
struct IPhoneSection {
    struct ViewState {
        bool wifiOpen = false;
        bool copied = false; // the pairing view's
        std::int64_t tick = 0; // counts the countdown's redraws
        bool operator==(const ViewState&) const = default;
    };

    HandoffModel& handoff;
    Account& account;
    MacSharing& sharing;
    ui::Binding<bool> open;
    ui::Binding<ViewState> state;
    async::NotificationCenter& center;

    ui::View body() const;
    operator ui::View() const { return body(); }

    // "Connected on Wi-Fi" while sharing reaches a ready phone; "" otherwise.
    std::string summary() const;
    ui::View signIn() const;
    ui::View showing(const std::string& countdown) const;
    ui::View expired() const;
    ui::View wifi() const;
    // Asks for a code in a task of its own; the model lets only the first of several presses through.
    void show() const;

private:
    ui::View code(const HandoffCode& code) const;
    static async::Task<void> putAwayOnResign(async::NotificationCenter* center, HandoffModel* handoff);
    static async::Task<void> redrawEverySecond(ui::Binding<ViewState> state);
};

} // namespace nocturo
