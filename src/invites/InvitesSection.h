#pragma once

#include <optional>
#include <string>

#include "account/HostedInvite.h"
#include "account/InviteList.h"
#include "ui/View.h"

namespace nocturo {

class InvitesModel;

// The collapsible "Invites" section of the settings card, for a signed-in member: the invites left,
// a labelled "New invite" pill, and the account's invites with their status, "Copy link" and a
// two-step "Revoke". Its host observes `invites`; `open` and the two view states belong to the popover.
struct InvitesSection {
    InvitesModel& invites;
    ui::Binding<bool> open;
    // The id of the one invite whose "Revoke" awaits confirmation.
    ui::Binding<std::optional<std::string>> confirming;
    // The new invite's label field.
    ui::Binding<std::string> label;

    static constexpr const char* explainer
        = "Each invite lets one friend skip the waitlist. A link works once, for 14 days.";
    static constexpr const char* allOut
        = "All your invites are out. You earn another each time someone you invited starts using Nocturo.";

    ui::View body() const;
    operator ui::View() const { return body(); }

    // The header's count: "" without a list, "3 left", "None left".
    static std::string count(const std::optional<InviteList>& list);
    ui::View create(const InviteList& list) const;
    ui::View row(const HostedInvite& invite) const;
    // Makes an invite with the label; the field empties once the service made it.
    void make() const;
};

} // namespace nocturo
