/*
 * Draws the waitlist panel: a headline and subline from the access state, a card for joining with
 * an invite code, and a card with the referral link, the referral count and a note. Each run of
 * body reads the model's published access, busy, problem and note values afresh. The code
 * binding's text fills the field and also decides whether Join is enabled. join repeats the
 * button's guard, so pressing Return in the field is held to the same rule: nothing may be busy
 * and the text must hold more than spaces and tabs.
 */
#include "invites/WaitlistPanel.h"

#include <utility>

#include "account/BuildSettings.h"
#include "account/ReferralLink.h"
#include "async/Spawn.h"
#include "base/Text.h"
#include "invites/InvitesModel.h"
#include "ui/MenuPill.h"
#include "ui/Palette.h"

namespace nocturo {

namespace {

using ui::Font;
using ui::Weight;

// Trims only spaces and tabs, so "  \t" counts as blank while any other character counts as
// content.
bool blank(const std::string& text)
{
    return base::trim(text, base::TrimSet::spacesAndTabs).empty();
}

} // namespace

ui::View WaitlistPanel::card(ui::View content)
{
    const ui::Shape shape = ui::Shape::roundedRectangle(12);
    return std::move(content)
        .padding(12)
        .frame({ .maxWidth = ui::infinity, .alignment = ui::Alignment::leading() })
        .background(shape, Palette::card)
        .strokeBorder(shape, Palette::hairline, 1);
}

void WaitlistPanel::join() const
{
    // Read once, so the guard and the request both see the same text.
    const std::string text = code.get();
    // Any busy value blocks a new join, not only a running join.
    if (invites.busy.get() || blank(text)) {
        return;
    }
    // Sent as typed: the model reads the code out of it.
    async::spawn(InvitesModel::clearOnSuccess(invites.join(text), code.set));
}

ui::View WaitlistPanel::body() const
{
    const auto& access = invites.access.get();
    const auto& busy = invites.busy.get();
    // The closures below capture this copy, which holds the model reference and the binding, so
    // they do not refer to *this after body returns.
    const WaitlistPanel self = *this;

    // Left default when there is no problem text, and still passed into the stack below.
    ui::View problem;
    if (const auto& text = invites.problem.get()) {
        problem = ui::Text(*text)
                      .font(Font::system(11.5, Weight::medium))
                      .foreground(Palette::danger)
                      .wrapping()
                      .accessibilityUpdatesFrequently();
    }

    ui::View linkRow;
    // The link row is built only when the account has access and ReferralLink accepts its
    // shareUrl.
    std::optional<base::Url> link;
    if (access) {
        link = ReferralLink::url(access->shareUrl);
    }
    if (link) {
        // The Copy action keeps a raw pointer, so the model has to outlive the drawn view.
        InvitesModel* model = &invites;
        // Always shown on the service's own host, whichever brand host the link uses.
        linkRow = ui::HStack({ .alignment = ui::VAlignment::center, .spacing = 8 },
            {
                ui::Text(BuildSettings::current().webHost() + link->path())
                    .font(Font::system(12.5, Weight::medium))
                    .lineLimit(1)
                    .truncation(ui::Truncation::middle)
                    .selectable(),
                ui::Spacer(6),
                ui::View(MenuPill { "Copy", false, [model] { model->copyShareLink(); } })
                    .accessibilityLabel("Copy your share link"),
            });
    }

    ui::View referrals;
    // With no access the count passed is 0; InvitesModel::referrals decides whether that count
    // gets a sentence at all.
    if (const auto sentence = InvitesModel::referrals(access ? access->referrals : 0)) {
        referrals = ui::Text(*sentence).font(Font::system(11.5, Weight::medium)).foreground(Palette::accent);
    }
    ui::View note;
    if (const auto& text = invites.note.get()) {
        note = ui::Text(*text).font(Font::system(11.5, Weight::medium)).foreground(Palette::accent);
    }

    // busy names the running request: the button's label changes to "Joining…" only when busy is
    // "join", but any busy value, like blank text, disables the button.
    return ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 14 },
        {
            ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 5 },
                {
                    ui::Text(InvitesModel::headline(access))
                        .font(Font::system(20, Weight::semibold, ui::Design::rounded))
                        .tracking(-0.3),
                    ui::Text(InvitesModel::subline(access))
                        .font(Font::system(12.5))
                        .foreground(Palette::muted)
                        .wrapping(),
                }),
            card(ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 8 },
                {
                    ui::Text("Have an invite?").font(Font::system(12.5, Weight::semibold)),
                    ui::HStack({ .alignment = ui::VAlignment::center, .spacing = 8 },
                        {
                            ui::TextField("Invite code or link", code)
                                .font(Font::system(12))
                                .controlSize(ui::ControlSize::small)
                                .onSubmit([self] { self.join(); }),
                            ui::View(MenuPill { busy == "join" ? "Joining…" : "Join", true,
                                         [self] { self.join(); } })
                                .disabled(busy.has_value() || blank(code.get())),
                        }),
                    std::move(problem),
                })),
            card(ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 8 },
                {
                    ui::Text("Move up the line").font(Font::system(12.5, Weight::semibold)),
                    std::move(linkRow),
                    ui::Text("Each friend who joins the waitlist through your link moves you up.")
                        .font(Font::system(11.5))
                        .foreground(Palette::muted)
                        .wrapping(),
                    std::move(referrals),
                    std::move(note),
                })),
        });
}

} // namespace nocturo
