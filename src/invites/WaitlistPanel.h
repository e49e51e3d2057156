#pragma once

#include <string>

#include "ui/View.h"

namespace nocturo {

class InvitesModel;

// What the popover shows while the signed-in user is waitlisted: the place in line, joining with an
// invite code or link, and the referral link that moves the user up. `code` is the code field's text,
// kept by the popover; the host observes `invites`.
struct WaitlistPanel {
    InvitesModel& invites;
    ui::Binding<std::string> code;

    ui::View body() const;
    operator ui::View() const { return body(); }

    // The card look: padded content on a rounded, hairline-bordered card.
    static ui::View card(ui::View content);
    // Joins with the typed code; the field empties once the account is a member.
    void join() const;
};

} // namespace nocturo
