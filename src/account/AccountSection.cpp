#include "account/AccountSection.h"

#include "account/Account.h"
#include "async/Spawn.h"
#include "ui/MenuPill.h"
#include "ui/Palette.h"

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
                    .wrapping()),
            problemLine(model),
        });
}

ui::View AccountSection::body() const
{
    Account& model = account;
    const ui::Binding<bool> flag = open;
    const bool isOpen = flag.get();
    const auto& email = model.email.get();

    ui::View header = ui::Button(ui::HStack({ .alignment = ui::VAlignment::center, .spacing = 12 },
                                     {
                                         ui::Symbol("person.crop.circle")
                                             .font(Font::system(13, Weight::medium))
                                             .foreground(Palette::accent)
                                             .frame({ .width = 20 }),
                                         ui::Text("Account").font(Font::system(13)),
                                         ui::Spacer(8),
                                         ui::Text(email.value_or(""))
                                             .font(Font::system(12))
                                             .foreground(Palette::muted)
                                             .lineLimit(1)
                                             .truncation(ui::Truncation::middle),
                                         ui::Symbol("chevron.right")
                                             .font(Font::system(10, Weight::semibold))
                                             .foreground(Palette::muted)
                                             .rotation(isOpen ? 90 : 0),
                                     })
                                     .padding(ui::EdgeInsets::horizontal(12))
                                     .frame({ .height = 42 })
                                     .contentShapeFull(),
        [flag] { flag.set(!flag.get()); })
                          .accessibilityLabel(email ? "Account, signed in as " + *email : "Account")
                          .accessibilityHint(isOpen ? "Collapse" : "Expand");

    ui::View details = ui::when(isOpen,
        ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 10 },
            {
                ui::Text("Nocturo reads your day from every connected IDE, refreshed every 30 seconds.")
                    .font(small)
                    .foreground(Palette::muted)
                    .wrapping(),
                problemLine(model),
                ui::Button("Sign out", [&model] { async::spawn(model.signOut()); })
                    .font(smallMedium)
                    .foreground(Palette::danger),
            })
            .padding({ .top = 0, .leading = 44, .bottom = 12, .trailing = 12 })
            .transition(ui::Transition::opacity));

    // Opening and closing ease in and out over 0.2 s: the chevron's turn and the details' fade.
    return ui::VStack(
        { .alignment = ui::HAlignment::leading, .spacing = 0 }, { std::move(header), std::move(details) })
        .animation({ ui::Curve::easeInOut, 0.2 });
}

} // namespace nocturo
