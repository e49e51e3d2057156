#pragma once

#include <optional>
#include <string>

#include "account/HostedDevice.h"
#include "ui/Memo.h"
#include "ui/View.h"

namespace nocturo {

class DevicesModel;

// The collapsible "Connected IDEs" section of the settings card: one button per supported tool
// (connect, reconnect or its state), the model's notes, the account's devices with a two-step Remove,
// and the last problem. Owns no data; its host observes `devices`, and `open` and `confirming` (the id
// of the device whose Remove awaits confirmation) belong to the popover.
struct DevicesSection {
    // What a device's row shows: kept rows are built again only when these change.
    struct RowInputs {
        HostedDevice device;
        std::string lastSeen;
        bool thisComputer = false;
        bool confirming = false;
        // Nothing busy, this device, or another one.
        std::optional<bool> busy;
        bool operator==(const RowInputs&) const = default;
    };
    using Rows = ui::MemoRows<RowInputs>;

    DevicesModel& devices;
    ui::Binding<bool> open;
    ui::Binding<std::optional<std::string>> confirming;
    // Where the rows are kept from one redraw to the next; none builds each afresh.
    Rows* rows = nullptr;

    ui::View body() const;
    operator ui::View() const { return body(); }

    // "" before the first list, "None", or "3 connected".
    std::string summary() const;
    ui::View toolButton(const std::string& client) const;
    RowInputs inputs(const HostedDevice& device) const;
    ui::View row(const RowInputs& inputs) const;
};

} // namespace nocturo
