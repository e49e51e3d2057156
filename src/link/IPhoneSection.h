#pragma once

#include "ui/View.h"

namespace nocturo {

class Account;
class HandoffModel;
class MacSharing;

// The collapsible "iPhone" section of the settings card. For now, while open, it says how the phone
// link stands; the sign-in code and pairing come with the phone link. Its host observes the three
// models; `open` belongs to the popover.
struct IPhoneSection {
    HandoffModel& handoff;
    Account& account;
    MacSharing& sharing;
    ui::Binding<bool> open;

    ui::View body() const;
    operator ui::View() const { return body(); }
};

} // namespace nocturo
