/*
 * Builds the account views: the warning line, the signed-out sign-in row and the signed-in
 * settings row. Each reads the Account model's observable values when it is built and hands taps
 * back to it. Taps start signIn and signOut as spawned tasks or stop a sign-in through
 * cancelSignIn. The button closures capture the model by reference, so it has to outlive the
 * views.
 */
#include "account/AccountSection.h"

#include "account/Account.h"
#include "async/Spawn.h"
#include "ui/MenuPill.h"
#include "ui/Palette.h"
#include "ui/SectionHeader.h"

namespace nocturo {

namespace {

using ui::Font;
using ui::Weight;

const Font small = Font::system(11.5);
const Font smallMedium = Font::system(11.5, Weight::medium);

// The account's problem, when there is one worth a line.
ui::View problemLine(const Account& account)
{
    const auto& problem = account.problem.get();
    // The warning is built even when it is hidden, so value_or keeps it from reading an empty
    // optional.
    return ui::when(problem && !problem->empty(), AccountWarning { problem.value_or("") });
}

} // namespace

ui::View AccountWarning::body() const
{
    return ui::Text(text)
        .font(smallMedium)
        .foreground(Palette::danger)
        .wrapping()
        .accessibilityUpdatesFrequently();
}

ui::View SignInPrompt::body() const
{
    Account& model = account;
    const bool busy = model.busy.get();
    // While busy, the pill is disabled and its title changes, so it cannot start a second sign-in.
    const std::string title = busy ? "Waiting for browser…" : "Sign in with " + model.settings().webHost();
    return ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 10 },
        {
            ui::HStack({ .alignment = ui::VAlignment::center, .spacing = 8 },
                {
                    ui::View(MenuPill { title, true, [&model] { async::spawn(model.signIn()); } })
                        .disabled(busy),
                    ui::when(busy, ui::ProgressView().controlSize(ui::ControlSize::small)),
                    ui::when(busy,
                        ui::Button("Cancel", [&model] { model.cancelSignIn(); })
                            .font(smallMedium)
                            .foreground(Palette::muted)),
                }),
            ui::when(busy,
                ui::Text("Finish in your browser. Nocturo signs in here as soon as you're done.")
                    .font(small)
                    .foreground(Palette::muted)
                    .wrapping()
                    .accessibilityUpdatesFrequently()),
            problemLine(model),
        });
}

ui::View AccountSection::body() const
{
    Account& model = account;
    const auto& email = model.email.get();
    // The header shows the e-mail, or nothing when signed out, and the accessibility label names
    // the e-mail only when there is one.
    return SectionHeader { "person.crop.circle", "Account", email.value_or(""), open,
        email ? "Account, signed in as " + *email : "Account" }
        .over(ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 10 },
            {
                ui::Text("Nocturo reads your day from every connected IDE, refreshed every 30 seconds.")
                    .font(small)
                    .foreground(Palette::muted)
                    .wrapping(),
                problemLine(model),
                ui::Button("Sign out", [&model] { async::spawn(model.signOut()); })
                    .font(smallMedium)
                    .foreground(Palette::danger),
            }));
}

} // namespace nocturo
