/*
 * Builds the Connected IDEs section from a DevicesModel that it reads and drives. body asks
 * summary for the header text, toolButton for one button per client in ToolSetup::clients, and
 * inputs and row for each device in the account's list. Buttons start model operations with
 * async::spawn and return at once. The model's published busy, problem, restart and updated values
 * then redraw the section. Device rows pass through a MemoRows keyed by device id, and opening the
 * section forces a refresh.
 */
#include "devices/DevicesSection.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "async/Spawn.h"
#include "devices/DevicesModel.h"
#include "devices/ToolSetup.h"
#include "ui/Format.h"
#include "ui/Palette.h"
#include "ui/SectionHeader.h"

namespace nocturo {

namespace {

using State = DevicesModel::ToolState;
using ui::Font;
using ui::Weight;

// Puts " and " between each pair of formatted names: two clients give one join, three give two
// joins, and an empty list gives "".
std::string joined(const std::vector<std::string>& clients)
{
    std::string text;
    for (const std::string& client : clients) {
        text += (text.empty() ? "" : " and ") + Format::client(client);
    }
    return text;
}

ui::View wrappedNote(const std::string& text, Font font, ui::Color color)
{
    // Each note tells what a press led to: said once as it appears.
    return ui::Text(text).font(font).foreground(color).wrapping().accessibilityUpdatesFrequently();
}

} // namespace

// Stays empty until the model reports loaded, so a list that was never fetched is not shown as
// "None".
std::string DevicesSection::summary() const
{
    if (!devices.loaded.get()) {
        return "";
    }
    const auto count = devices.list->size();
    return count == 0 ? "None" : std::to_string(count) + " connected";
}

// While this client is the busy one, a spinner and "Connecting…" replace the state word. Only
// ready and elsewhere tools can be pressed, and no button can be pressed while any operation, for
// any client or device, is under way.
ui::View DevicesSection::toolButton(const std::string& client) const
{
    DevicesModel& model = devices;
    const State state = model.state(client);
    const auto& busy = model.busy.get();
    const bool spinning = busy == client;
    const bool actionable = state == State::ready || state == State::elsewhere;
    std::string title = "Connecting…";
    if (!spinning) {
        switch (state) {
        case State::ready:
            title = "Connect";
            break;
        case State::connected:
            title = "Connected";
            break;
        case State::elsewhere:
            title = "Reconnect";
            break;
        case State::notInstalled:
            title = "Not on this computer";
            break;
        }
    }
    const std::string name = Format::client(client);
    const ui::Shape shape = ui::Shape::roundedRectangle(9);

    ui::View label = ui::HStack({ .alignment = ui::VAlignment::center, .spacing = 8 },
        {
            ui::Text(name)
                .font(Font::system(12.5, Weight::semibold))
                .foreground(state == State::notInstalled ? Palette::muted : Palette::ink),
            ui::Spacer(6),
            ui::when(spinning, ui::ProgressView().controlSize(ui::ControlSize::small)),
            ui::when(!spinning && state == State::connected,
                ui::Symbol("checkmark")
                    .font(Font::system(10, Weight::bold))
                    .foreground(Palette::mood(Stage::pet))),
            ui::Text(title)
                .font(Font::system(11.5, actionable ? Weight::semibold : Weight::regular))
                .foreground(actionable ? Palette::accent : Palette::muted),
        })
                         .padding(ui::EdgeInsets::horizontal(10))
                         .frame({ .height = 32 })
                         .background(shape, Palette::paper)
                         .strokeBorder(shape, Palette::hairline, 1)
                         .contentShapeFull();

    // The state is captured when the view is built, so a press acts on what the button showed. An
    // elsewhere tool is reconnected with its scanned LocalTool. If the scan no longer lists the
    // client, the press falls back to a plain connect.
    ui::Action action = [&model, client, state] {
        if (state == State::elsewhere) {
            const auto& local = model.local.get();
            auto tool = std::find_if(
                local.begin(), local.end(), [&](const LocalTool& t) { return t.client == client; });
            if (tool != local.end()) {
                async::spawn(model.reconnect(*tool));
                return;
            }
        }
        async::spawn(model.connect(client));
    };
    // Buttons that can't act get an empty action as well as being disabled, so a connected or
    // missing tool can never start a connect. The key ties each button's identity to its client
    // across redraws.
    return ui::Button(std::move(label), actionable ? std::move(action) : ui::Action([] {}))
        .disabled(!actionable || busy.has_value())
        .accessibilityLabel(name + ", " + title)
        .accessibilityHint(actionable ? "Writes Nocturo's settings into " + name + " on this computer" : "")
        .key(client);
}

// busy has three values for the row: nullopt when nothing runs, true while this device is being
// removed, false while another operation runs. lastSeen is formatted against the current time, so
// the inputs, and with them the kept row, change when the shown age changes.
DevicesSection::RowInputs DevicesSection::inputs(const HostedDevice& device) const
{
    const auto& busy = devices.busy.get();
    return { device,
        Format::lastSeen(HostedDevice::date(device.lastSeenAt), std::chrono::system_clock::now()),
        devices.isThisMac(device), confirming.get() == device.id,
        busy ? std::optional(*busy == device.id) : std::nullopt };
}

// The trailing control is chosen in this order: a spinner while this device is busy, then the
// Remove/Keep pair while its removal awaits confirmation, else a Remove button that only asks.
ui::View DevicesSection::row(const RowInputs& inputs) const
{
    DevicesModel& model = devices;
    const HostedDevice& device = inputs.device;
    // The button closures capture this binding by value, since they run after row has returned.
    const ui::Binding<std::optional<std::string>> asking = confirming;

    ui::View trailing;
    if (inputs.busy == true) {
        trailing = ui::ProgressView().controlSize(ui::ControlSize::small);
    } else if (inputs.confirming) {
        trailing = ui::HStack({ .alignment = ui::VAlignment::center, .spacing = 8 },
            {
                ui::Button("Remove",
                    [&model, asking, device] {
                        // Clearing the confirmation before the removal starts takes the row out of
                        // its two-button state, even when remove later fails and reports through
                        // problem.
                        asking.set(std::nullopt);
                        async::spawn(model.remove(device));
                    })
                    .font(Font::system(11.5, Weight::semibold))
                    .foreground(Palette::danger)
                    .accessibilityHint("Its key stops working right away"),
                ui::Button("Keep", [asking] { asking.set(std::nullopt); })
                    .font(Font::system(11.5, Weight::medium))
                    .foreground(Palette::muted),
            });
    } else {
        // The first press only records this device as awaiting confirmation. It is disabled while
        // another operation runs, because inputs.busy is then false rather than nothing.
        trailing = ui::Button("Remove", [asking, id = device.id] { asking.set(id); })
                       .font(Font::system(11.5, Weight::medium))
                       .foreground(Palette::muted)
                       .disabled(inputs.busy.has_value());
    }

    const ui::Shape badge = ui::Shape::capsule();
    return ui::HStack({ .alignment = ui::VAlignment::center, .spacing = 8 },
        {
            ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 2 },
                {
                    ui::HStack({ .alignment = ui::VAlignment::center, .spacing = 6 },
                        {
                            ui::Text(Format::client(device.client)).font(Font::system(12.5, Weight::medium)),
                            ui::when(inputs.thisComputer,
                                ui::Text("This computer")
                                    .font(Font::system(9.5, Weight::bold))
                                    .foreground(Palette::accent)
                                    .padding({ 1.5, 5, 1.5, 5 })
                                    .background(badge, Palette::accent.withOpacity(0.12))),
                        }),
                    ui::Text(device.label + " · " + inputs.lastSeen)
                        .font(Font::system(11))
                        .foreground(Palette::muted)
                        .lineLimit(1)
                        .truncation(ui::Truncation::middle),
                }),
            ui::Spacer(6),
            std::move(trailing),
        })
        .accessibilityElement(ui::AccessibilityChildren::combine)
        .key(device.id);
}

ui::View DevicesSection::body() const
{
    DevicesModel& model = devices;
    const std::string detail = summary();
    // Before the first list the summary is empty: the header reads its title alone, not a dangling ", ".
    const SectionHeader header { "laptopcomputer.and.iphone", "Connected IDEs", detail, open,
        detail.empty() ? "Connected IDEs" : "Connected IDEs, " + detail, 12 };
    ui::View content;
    // Everything below the header is built only while the section is open; when closed, content
    // stays an empty view.
    if (open.get()) {
        std::vector<ui::View> tools;
        for (std::string_view client : ToolSetup::clients) {
            tools.push_back(toolButton(std::string(client)));
        }
        std::vector<ui::View> items {
            ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 6 }, std::move(tools)),
        };
        // The restart hint, the settings note and the account heading appear only when the model
        // has something for them. The heading also waits for loaded.
        if (auto hint = DevicesModel::restartNote(model.restart.get())) {
            items.push_back(
                wrappedNote(*hint, Font::system(11.5, Weight::medium), Palette::mood(Stage::pet)));
        }
        if (!model.updated->empty()) {
            items.push_back(wrappedNote("Updated Nocturo's settings for " + joined(model.updated.get()) + ".",
                Font::system(11), Palette::muted));
        }
        if (model.loaded.get() && !model.list->empty()) {
            items.push_back(ui::Text("On this account")
                                .font(Font::system(10.5, Weight::semibold))
                                .foreground(Palette::muted)
                                .padding({ .top = 4 }));
        }
        const auto id = [](const HostedDevice& device) { return device.id; };
        const auto key = [this](const HostedDevice& device) { return inputs(device); };
        const auto make = [this](const HostedDevice&, const RowInputs& shown) { return row(shown); };
        // Without a kept Rows, a temporary one serves this single build and is then dropped, so
        // every row is built afresh. With one, rows whose RowInputs equal the last redraw's are
        // reused.
        Rows unkept;
        for (ui::View& shown : (rows ? *rows : unkept)(model.list.get(), id, key, make)) {
            items.push_back(std::move(shown));
        }
        if (const auto& problem = model.problem.get()) {
            items.push_back(wrappedNote(*problem, Font::system(11.5, Weight::medium), Palette::danger));
        }
        // Every opening rescans this computer and refetches the list.
        content = ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 10 }, std::move(items))
                      .task([&model] { return model.refresh(true); });
    }
    return header.over(std::move(content));
}

} // namespace nocturo
