#pragma once

#include "ui/View.h"

namespace nocturo {

class DevicesModel;

// The collapsible "Connected IDEs" section of the settings card. For now, while open, it lists the
// account's devices; connecting and removing tools come with the tool connection. Its host observes
// `devices`; `open` belongs to the popover.
struct DevicesSection {
    DevicesModel& devices;
    ui::Binding<bool> open;

    ui::View body() const;
    operator ui::View() const { return body(); }
};

// Tools that report to another account, and the note after connecting. The model has neither yet, so
// it shows nothing.
struct MismatchCard {
    DevicesModel& devices;

    ui::View body() const;
    operator ui::View() const { return body(); }
};

} // namespace nocturo
