/*
 * Builds the summary's card of mismatched tools from DevicesModel. It shows the restart hint when
 * restartNote gives one, then one card for each tool in model.mismatched(), each with a button
 * that spawns reconnect for that tool. Every button is disabled while any operation is busy. Only
 * the busy tool's button reads "Reconnecting…".
 */
#include "devices/MismatchCard.h"

#include <vector>

#include "async/Spawn.h"
#include "devices/DevicesModel.h"
#include "ui/Format.h"
#include "ui/MenuPill.h"
#include "ui/Palette.h"

namespace nocturo {

using ui::Font;
using ui::Weight;

// The icon sits in an 18-wide frame and the text aligns on its first baseline, so wrapped lines
// start at the same place.
ui::View MismatchCard::note(const std::string& icon, ui::Color tint, const std::string& text)
{
    return ui::HStack({ .alignment = ui::VAlignment::firstTextBaseline, .spacing = 8 },
        {
            ui::Symbol(icon).font(Font::system(12, Weight::semibold)).foreground(tint).frame({ .width = 18 }),
            ui::Text(text).font(Font::system(12)).wrapping(),
        });
}

ui::View MismatchCard::body() const
{
    DevicesModel& model = devices;
    std::vector<ui::View> items;
    if (auto hint = DevicesModel::restartNote(model.restart.get())) {
        items.push_back(note("checkmark.circle", Palette::mood(Stage::pet), "Connected. " + *hint));
    }
    const auto& busy = model.busy.get();
    for (const LocalTool& tool : model.mismatched()) {
        const std::string name = Format::client(tool.client);
        const ui::Shape shape = ui::Shape::roundedRectangle(12);
        // The button row's leading padding of 26 is the note's 18-wide icon plus its 8 spacing, so
        // the button lines up under the note's text.
        items.push_back(ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 8 },
            {
                note("exclamationmark.triangle", Palette::mood(Stage::sleepy),
                    name
                        + " on this computer reports to a different Nocturo account, so Nocturo can't see "
                          "it."),
                ui::HStack({ .alignment = ui::VAlignment::center, .spacing = 8 },
                    {
                        ui::View(
                            MenuPill { busy == tool.client ? "Reconnecting…" : "Reconnect to this account",
                                true, [&model, tool] { async::spawn(model.reconnect(tool)); } })
                            .disabled(busy.has_value())
                            .accessibilityHint("Gives " + name + " a new Nocturo key for this account"),
                    })
                    .padding({ .leading = 26 }),
            })
                            .padding(12)
                            .background(shape, Palette::card)
                            .strokeBorder(shape, Palette::hairline, 1)
                            .key(tool.client));
    }
    // With no hint and no mismatched tool the card is an empty view and takes no space in the
    // summary.
    if (items.empty()) {
        return ui::Empty();
    }
    // The summary stack spaces its items 12 apart; these rows keep that rhythm as if they were its own.
    return ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 12 }, std::move(items));
}

} // namespace nocturo
