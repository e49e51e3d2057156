#pragma once

#include <string>

#include "ui/View.h"

namespace nocturo {

class Account;

// The one-line account problem, re-read by assistive technologies whenever it changes.
struct AccountWarning {
    std::string text;

    ui::View body() const;
    operator ui::View() const { return body(); }
};

// The sign-in row of the signed-out popover: the sign-in pill, and while a sign-in runs its progress,
// Cancel and a hint; then the last problem. Its host observes `account`.
struct SignInPrompt {
    Account& account;

    ui::View body() const;
    operator ui::View() const { return body(); }
};

// The collapsible account row of the settings card: the e-mail in the header and, while `open`, a note,
// the last problem and Sign out. `open` belongs to the popover. Its host observes `account`.
struct AccountSection {
    Account& account;
    ui::Binding<bool> open;

    ui::View body() const;
    operator ui::View() const { return body(); }
};

} // namespace nocturo
