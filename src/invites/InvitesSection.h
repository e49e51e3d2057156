#pragma once

#include <string>

#include "ui/View.h"

namespace nocturo {

class InvitesModel;

// The collapsible "Invites" section of the settings card. For now, while open, it lists the links of
// the account's active invites; making and revoking invites come with the invites subsystem. Its host
// observes `invites`; `open` belongs to the popover.
struct InvitesSection {
    InvitesModel& invites;
    ui::Binding<bool> open;

    ui::View body() const;
    operator ui::View() const { return body(); }
};

// What the popover shows while the signed-in user is waitlisted: the place in line. `code` is the
// invite-code field's text, kept by the popover; joining with it comes with the invites subsystem.
struct WaitlistPanel {
    InvitesModel& invites;
    ui::Binding<std::string> code;

    ui::View body() const;
    operator ui::View() const { return body(); }
};

} // namespace nocturo
