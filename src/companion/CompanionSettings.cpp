// The dashboard's settings card.
#include "companion/Companion.h"

#include <string>
#include <utility>

#include "account/Account.h"
#include "account/AccountSection.h"
#include "async/Spawn.h"
#include "companion/ReminderPermission.h"
#include "companion/UpdateState.h"
#include "devices/DevicesSection.h"
#include "invites/InvitesSection.h"
#include "link/IPhoneSection.h"
#include "ui/Palette.h"

namespace nocturo {

namespace {

using ui::Font;
using ui::Weight;

// The font shared by the card's text controls: plain buttons and the Preview menu use it, and the
// "Off" note repeats its size and weight.
const Font control = Font::system(12.5, Weight::semibold);

// An accent-coloured button in the control font, used for Allow, Turn on in Settings and the
// update button.
ui::View plainButton(std::string title, ui::Action action)
{
    return ui::Button(std::move(title), std::move(action)).font(control).foreground(Palette::accent);
}

// The visible label and the accessibility label are the same string; rows built with titleOnSwitch
// hide their own title so it is read only here.
ui::View smallSwitch(const std::string& label, ui::Binding<bool> isOn)
{
    return ui::Toggle(label, std::move(isOn))
        .controlSize(ui::ControlSize::small)
        .tint(Palette::accent)
        .accessibilityLabel(label);
}

} // namespace

// Icon in a fixed 20-point column, then the title, an 8-point spacer and the trailing views in
// order, in a 42-point-high row with 12 points of side padding. The trailing views are moved out,
// so the vector is left holding moved-from views.
ui::View Companion::row(
    const std::string& icon, const std::string& title, std::vector<ui::View> trailing, bool titleOnSwitch)
{
    std::vector<ui::View> children {
        ui::Symbol(icon)
            .font(Font::system(13, Weight::medium))
            .foreground(Palette::accent)
            .frame({ .width = 20 }),
        ui::Text(title).font(Font::system(13)).wrapping().accessibilityHidden(titleOnSwitch),
        ui::Spacer(8),
    };
    for (ui::View& view : trailing) {
        children.push_back(std::move(view));
    }
    return ui::HStack({ .alignment = ui::VAlignment::center, .spacing = 12 }, std::move(children))
        .padding(ui::EdgeInsets::horizontal(12))
        .frame({ .height = 42 });
}

// The 44-point leading inset is 12 points of row padding, the 20-point icon column and 12 points
// of stack spacing, so the hairline starts under the titles rather than the icons.
ui::View Companion::divider()
{
    return ui::ShapeView(ui::Shape::rectangle())
        .fill(Palette::hairline)
        .frame({ .height = 1 })
        .padding({ .top = 0, .leading = 44, .bottom = 0, .trailing = 0 });
}

std::string Companion::effectTitle(ScreenEffect effect)
{
    switch (effect) {
    case ScreenEffect::dusk:
        return "Dusk (sleepy)";
    case ScreenEffect::vampire:
        return "Cape and bats (fangs out)";
    case ScreenEffect::sunrise:
        return "Sunrise (fangs back in)";
    }
    // Reached only for a value outside the three cases, since every listed case returns.
    return {};
}

std::string Companion::updateTitle(const std::optional<std::string>& ready, const std::string& version)
{
    return ready ? "Nocturo " + *ready + " is ready" : "Nocturo " + version;
}

// Closes the key window when the desktop can, then posts previewEffectRequest with the effect's
// raw value after previewDelay (0.35 s) on the uptime clock. The delayed closure captures only the
// center and a copy of the raw string, not this.
void Companion::previewEffect(ScreenEffect effect)
{
    if (environment_.closeKeyWindow) {
        environment_.closeKeyWindow();
    }
    // The popover is gone before the effect covers the screen.
    async::Executor::current().after(previewDelay, async::Clock::uptime,
        [&center = environment_.center, raw = std::string(rawValue(effect))] {
            center.post(previewEffectRequest, raw);
        });
}

// Rebuilds the whole card on each call, reading the account, reminder permission and update state
// afresh; only the reminder row and its divider can drop out.
ui::View Companion::settings()
{
    Account& account = feed_.account();
    ReminderPermission& reminders = feed_.reminders();

    std::vector<ui::MenuItem> previews;
    // One menu item per effect, identified by its raw value; choosing it runs previewEffect.
    for (ScreenEffect effect : allScreenEffects) {
        previews.push_back({ std::string(rawValue(effect)), effectTitle(effect),
            [this, effect] { previewEffect(effect); } });
    }
    ui::View preview = ui::Menu(ui::Text("Preview"), std::move(previews))
                           .menuIndicatorHidden()
                           .fixedSize(true, true)
                           .font(control)
                           .foreground(Palette::accent)
                           .help("Watch an effect now. Any click ends it.");

    const auto state = reminders.state.get();
    // The reminder row shows only while permission is not asked or denied, so once reminders are
    // allowed the row and its divider disappear.
    const bool askable
        = state == ReminderPermission::State::notAsked || state == ReminderPermission::State::denied;
    ui::View reminderButton;
    if (state == ReminderPermission::State::denied) {
        // A denied permission can't be asked again from here, so the desktop's own settings page
        // is offered when the environment names one.
        if (const auto& page = environment_.notificationSettings) {
            reminderButton = plainButton("Turn on in Settings", [open = page->open] {
                // The page may carry an empty open function, so it is checked before the call.
                if (open) {
                    open();
                }
            }).help("Notifications for Nocturo are off in " + page->name + ".");
        } else {
            // A desktop without a settings page of its own: nothing to open, only what is the matter.
            reminderButton = ui::Text("Off")
                                 .font(Font::system(12.5, Weight::semibold))
                                 .foreground(Palette::muted)
                                 .help("Notifications for Nocturo are off in your desktop's settings.");
        }
    } else {
        // Every state but denied reaches this branch, but the row is drawn only when askable, so
        // this button is seen only while permission is not asked. The ask runs detached; nothing
        // here waits for its answer.
        reminderButton = plainButton("Allow", [&reminders] { async::spawn(reminders.ask()); });
    }

    const auto& ready = updates_.ready.get();
    // Both titles run the same check, guarded because it may be empty; the button stays disabled
    // while canCheck is false.
    ui::View update = plainButton(ready ? "Update" : "Check for updates",
        [this] {
            if (updates_.check) {
                updates_.check();
            }
        })
                          .disabled(!updates_.canCheck.get())
                          .fixedSize(true, false);

    // Built from the account's web endpoint on every redraw and copied into the button's action.
    const std::string dashboardUrl = account.settings().webEndpoint + "/dashboard";
    ui::View dashboardRow = ui::Button(row("macwindow", "Open dashboard",
                                           { ui::Symbol("arrow.up.right")
                                                   .font(Font::system(11, Weight::semibold))
                                                   .foreground(Palette::muted) })
                                           .contentShapeFull(),
        [this, dashboardUrl] { environment_.workspace.open(dashboardUrl); });

    const ui::Shape card = ui::Shape::roundedRectangle(14);
    // Fixed section order; viewState bindings write the companion's own members and emit changed_,
    // and deviceRows goes by pointer so the devices section can keep its rows between redraws.
    return ui::VStack({ .alignment = ui::HAlignment::center, .spacing = 0 },
        {
            AccountSection { account, flag(&Companion::accountOpen) },
            divider(),
            DevicesSection { feed_.devices(), flag(&Companion::devicesOpen),
                viewState(&Companion::devicesConfirming), &deviceRows },
            divider(),
            InvitesSection { feed_.invites(), flag(&Companion::invitesOpen),
                viewState(&Companion::invitesConfirming), viewState(&Companion::invitesLabel) },
            divider(),
            row("sparkles", "Nocturo peeks when you overdo it",
                { smallSwitch("Nocturo peeks when you overdo it",
                    { [this] { return desktopPip(); }, [this](bool on) { setDesktopPip(on); } }) },
                true),
            divider(),
            row("moon.haze", "Screen effects",
                { std::move(preview),
                    smallSwitch("Screen effects",
                        { [this] { return screenEffects(); }, [this](bool on) { setScreenEffects(on); } })
                        .help("A short full-screen moment when Nocturo gets sleepy, grows fangs, or is happy "
                              "again. "
                              "Once a day each.") },
                true),
            divider(),
            ui::when(askable, row("bell", "Gentle reminders", { std::move(reminderButton) })),
            ui::when(askable, divider()),
            IPhoneSection { feed_.handoff(), account, feed_.sharing(), flag(&Companion::iPhoneOpen),
                viewState(&Companion::iPhone), environment_.center },
            divider(),
            std::move(dashboardRow),
            divider(),
            row("arrow.down.circle", updateTitle(ready, UpdateState::version()), { std::move(update) }),
        })
        .background(card, Palette::card)
        .strokeBorder(card, Palette::hairline);
}

} // namespace nocturo
