#pragma once

#include <optional>
#include <string>

#include "account/HostedDevice.h"
#include "ui/View.h"

namespace nocturo {

class DevicesModel;

// The collapsible "Connected IDEs" section of the settings card: one button per supported tool
// (connect, reconnect or its state), the model's notes, the account's devices with a two-step Remove,
// and the last problem. Owns no data; its host observes `devices`, and `open` and `confirming` (the id
// of the device whose Remove awaits confirmation) belong to the popover.
struct DevicesSection {
    DevicesModel& devices;
    ui::Binding<bool> open;
    ui::Binding<std::optional<std::string>> confirming;

    ui::View body() const;
    operator ui::View() const { return body(); }

    // "" before the first list, "None", or "3 connected".
    std::string summary() const;
    ui::View toolButton(const std::string& client) const;
    ui::View row(const HostedDevice& device) const;
};

} // namespace nocturo
