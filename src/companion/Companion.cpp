/*
 * Builds the companion popover's view and holds its two stored on/off settings. body picks one of
 * four faces from the account's restore and sign-in state and the feed's waitlist flag, and keys
 * each face. The faces share the logo, the update link and the quit button. changed_ is emitted
 * when a flag is set, when a setting is stored, and when a defaults change notification names
 * either setting key.
 */
#include "companion/Companion.h"

#include <utility>

#include "account/Account.h"
#include "account/AccountSection.h"
#include "async/Spawn.h"
#include "companion/UpdateState.h"
#include "devices/DevicesModel.h"
#include "invites/InvitesModel.h"
#include "invites/InvitesSection.h"
#include "invites/WaitlistPanel.h"
#include "link/HandoffModel.h"
#include "ui/Brand.h"
#include "ui/Palette.h"

namespace nocturo {

namespace {

using ui::Font;
using ui::Weight;

// A fixed width shared by the small faces and the dashboard.
constexpr double width = 340;

} // namespace

Companion::Companion(Feed& feed, UpdateState& updates, Environment environment)
    : feed_(feed)
    , updates_(updates)
    , environment_(std::move(environment))
{
    // The mascot's Hide writes the same key: the switch follows every write, whoever made it.
    defaultsChanged_ = environment_.center.addObserver(
        platform::Defaults::didChangeNotification, std::nullopt, [this](const async::Notification& note) {
            // Notifications for other keys are ignored, so unrelated writes to defaults do not
            // emit.
            if (note.object == desktopPipKey || note.object == screenEffectsKey) {
                changed_.emit();
            }
        });
}

std::vector<async::Observable*> Companion::observed() const
{
    return { &feed_, &updates_, &feed_.account(), &feed_.reminders(), &feed_.devices(), &feed_.invites(),
        &feed_.handoff(), &feed_.sharing() };
}

Companion::Face Companion::face(bool restoring, bool signedIn, bool waitlisted)
{
    // The saved sign-in is still on its way from the secret store: the user is not known to be
    // signed out yet.
    if (!signedIn && restoring) {
        return Face::restoring;
    }
    if (!signedIn) {
        return Face::signIn;
    }
    // A signed-in user sees the waitlist face only while the feed's flag says so.
    return waitlisted ? Face::waitlist : Face::dashboard;
}

Companion::Status Companion::status(bool hasDay, Feed::Source source)
{
    // The label and dot depend on whether activity exists, the note only on the source. A local
    // source with no activity shows "Offline" beside the local note.
    const bool local = source == Feed::Source::local;
    return {
        hasDay ? (local ? "Local" : "Synced") : "Offline",
        hasDay ? Palette::accent : Palette::muted.withOpacity(0.5),
        local ? "Local reports only. Nocturo can't see all computer usage."
              : "Synced from your IDEs. Nocturo can't see all usage.",
    };
}

ui::View Companion::body()
{
    // Each face is its own (a key): a control of the face that goes never lives on as the control that
    // happens to stand at its place in the next, which would keep the keyboard focus on it.
    ui::View content;
    const Account& account = feed_.account();
    // email holds an optional, so has_value asks whether an address is known.
    switch (face(account.restoring(), account.email->has_value(), feed_.waitlisted.get())) {
    case Face::restoring:
        content = restoring().key("restoring");
        break;
    case Face::signIn:
        content = signIn().key("sign in");
        break;
    case Face::waitlist:
        content = waitlist().key("waitlist");
        break;
    case Face::dashboard:
        content = dashboard().key("dashboard");
        break;
    }
    return std::move(content)
        .foreground(Palette::ink)
        .background(ui::Shape::rectangle(), Palette::paper)
        .darkScheme();
}

// The two small faces: logo, their content, and a bottom row, as tall as they need.
ui::View Companion::page(std::vector<ui::View> children) const
{
    // Height follows the content; width stays at the fixed value.
    return ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 16 }, std::move(children))
        .padding({ .top = 16, .leading = 18, .bottom = 14, .trailing = 18 })
        .frame({ .width = width, .alignment = ui::Alignment::leading() })
        .fixedSize(false, true);
}

ui::View Companion::restoring()
{
    return page({
        Brand::logo(true, 17),
        ui::ProgressView().accessibilityLabel("Loading your sign-in"),
        ui::HStack({ .alignment = ui::VAlignment::center }, { updateLink(), ui::Spacer(), quit() }),
    });
}

ui::View Companion::signIn()
{
    return page({
        Brand::logo(true, 17),
        SignInPrompt { feed_.account() },
        ui::HStack({ .alignment = ui::VAlignment::center }, { updateLink(), ui::Spacer(), quit() }),
    });
}

ui::View Companion::waitlist()
{
    Account& account = feed_.account();
    // The button holds a reference to the account and hands the sign-out to async::spawn instead
    // of running it inline.
    ui::View signOut = ui::Button("Sign out", [&account] { async::spawn(account.signOut()); })
                           .font(Font::system(11.5, Weight::medium))
                           .foreground(Palette::muted);
    // The tooltip names the address only when one is known.
    if (const auto& email = account.email.get()) {
        signOut = std::move(signOut).help("Signed in as " + *email);
    }
    return page({
        Brand::logo(true, 17),
        WaitlistPanel { feed_.invites(), viewState(&Companion::waitlistCode) },
        ui::HStack({ .alignment = ui::VAlignment::center },
            { std::move(signOut), ui::Spacer(), updateLink(), quit() }),
    });
}

ui::View Companion::dashboard()
{
    // Unlike the small faces, the dashboard is capped at 640 high and scrolls.
    return ui::ScrollView(ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 16 },
                              { header(), hero(), summary(), settings(), footer() })
                              .padding({ .top = 16, .leading = 18, .bottom = 14, .trailing = 18 })
                              // The content takes the popover's width and scrolls only vertically.
                              .frame({ .width = width }),
        true)
        .frame({ .width = width, .height = 640 });
}

std::string Companion::connection() const
{
    return status(feed_.activity->has_value(), feed_.source.get()).connection;
}

ui::View Companion::header()
{
    const Status now = status(feed_.activity->has_value(), feed_.source.get());
    return ui::HStack({ .alignment = ui::VAlignment::firstTextBaseline },
        {
            Brand::logo(true, 17),
            ui::Spacer(),
            ui::HStack({ .alignment = ui::VAlignment::center, .spacing = 6 },
                {
                    ui::ShapeView(ui::Shape::circle()).fill(now.circle).frame({ .width = 7, .height = 7 }),
                    ui::Text(now.connection)
                        .font(Font::system(11, Weight::medium))
                        .foreground(Palette::muted),
                })
                .accessibilityElement(ui::AccessibilityChildren::combine),
        });
}

ui::View Companion::footer()
{
    return ui::HStack({ .alignment = ui::VAlignment::firstTextBaseline },
        {
            ui::Text(status(feed_.activity->has_value(), feed_.source.get()).note)
                .font(Font::system(10.5))
                .foreground(Palette::muted)
                .wrapping(),
            ui::Spacer(),
            quit(),
        });
}

ui::View Companion::updateLink()
{
    const auto& ready = updates_.ready.get();
    // The label names the ready version when there is one. The button is enabled only while
    // canCheck is true.
    return ui::Button(ready ? "Update to " + *ready : "Check for updates",
        [this] {
            // The callback may be empty; in that case the click does nothing. The same holds for
            // quit.
            if (updates_.check) {
                updates_.check();
            }
        })
        .font(Font::system(11.5, Weight::semibold))
        .foreground(Palette::accent)
        .disabled(!updates_.canCheck.get());
}

ui::View Companion::quit()
{
    return ui::Button(ui::Label("Quit Nocturo", "power"),
        [this] {
            if (environment_.quit) {
                environment_.quit();
            }
        })
        .font(Font::system(11.5, Weight::semibold))
        .foreground(Palette::ink)
        .keyboardShortcut("q")
        .help("Quit Nocturo (Ctrl+Q)")
        .fixedSize(true, false);
}

ui::Binding<bool> Companion::flag(bool Companion::*member)
{
    // Reads and writes the given bool member of this Companion. Every write emits changed_, even
    // one that leaves the value as it was.
    return { [this, member] { return this->*member; },
        [this, member](bool on) {
            this->*member = on;
            changed_.emit();
        } };
}

bool Companion::stored(const char* key) const
{
    // An unset key reads as true, so both settings are on until first written.
    return environment_.defaults.value(key) ? environment_.defaults.boolean(key) : true;
}

void Companion::store(const char* key, bool on)
{
    // The change notification tells the mascot of the write.
    environment_.defaults.setBoolean(key, on);
    changed_.emit();
}

bool Companion::desktopPip() const
{
    return stored(desktopPipKey);
}
void Companion::setDesktopPip(bool on)
{
    store(desktopPipKey, on);
}
bool Companion::screenEffects() const
{
    return stored(screenEffectsKey);
}
void Companion::setScreenEffects(bool on)
{
    store(screenEffectsKey, on);
}

} // namespace nocturo
