/*
 * Draws the settings card's invites section from the model's published list, busy, note and
 * problem values, and turns taps into model calls. Body builds the header count, the explainer,
 * the create row and one row per invite, and asks the model for a forced list read each time the
 * content appears. Creating goes through make, which checks the same guards as the pill and
 * empties the label field only once the service made the invite. Revoking takes two taps, with the
 * confirming binding holding the one id that awaits the second.
 */
#include "invites/InvitesSection.h"

#include <chrono>
#include <utility>
#include <vector>

#include "async/Spawn.h"
#include "async/Task.h"
#include "invites/InvitesModel.h"
#include "ui/MenuPill.h"
#include "ui/Palette.h"
#include "ui/SectionHeader.h"

namespace nocturo {

namespace {

using ui::Font;
using ui::Weight;

// A coroutine keeps its by-value parameters in its own frame, so the spawned revoke holds its own
// copy of the invite rather than the one inside the button's closure.
async::Task<void> revokeInvite(InvitesModel* model, HostedInvite invite)
{
    co_await model->revoke(std::move(invite));
}

ui::View plainButton(std::string title, Font font, ui::Color color, ui::Action action)
{
    return ui::Button(ui::Text(std::move(title)).font(font).foreground(color), std::move(action));
}

} // namespace

std::string InvitesSection::count(const std::optional<InviteList>& list)
{
    if (!list) {
        return "";
    }
    return list->available != 0 ? std::to_string(list->available) + " left" : "None left";
}

void InvitesSection::make() const
{
    const auto& list = invites.list.get();
    // Repeats the pill's guards because the field's submit also calls this: nothing happens while
    // any action runs, before the list arrives, or with no invites left.
    if (invites.busy.get() || !list || list->available < 1) {
        return;
    }
    // The label's setter is the clear callback, so a typed label stays in the field when creation
    // fails and the user can try again.
    async::spawn(InvitesModel::clearOnSuccess(invites.create(label.get()), label.set));
}

ui::View InvitesSection::create(const InviteList& list) const
{
    const bool none = list.available == 0;
    const bool busy = invites.busy.get().has_value();
    // The closures capture a copy of the section, not `this`, so they don't point at a view value
    // that may be gone by the time they run.
    const InvitesSection self = *this;
    return ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 10 },
        {
            ui::HStack({ .alignment = ui::VAlignment::center, .spacing = 8 },
                {
                    ui::TextField("Who's it for? (optional)", label)
                        .font(Font::system(12))
                        .controlSize(ui::ControlSize::small)
                        .onSubmit([self] { self.make(); })
                        .accessibilityLabel("Who's it for? Optional, only you see it"),
                    ui::View(MenuPill { invites.busy.get() == "create" ? "Making…" : "New invite", !none,
                                 [self] { self.make(); } })
                        .disabled(none || busy)
                        .accessibilityHint("Makes an invite link and copies it"),
                })
                .disabled(none),
            ui::when(none, ui::Text(allOut).font(Font::system(11.5)).foreground(Palette::muted).wrapping()),
        });
}

ui::View InvitesSection::row(const HostedInvite& invite) const
{
    const auto& busy = invites.busy.get();
    ui::View controls;
    // Order matters: a joined invite shows no controls at all, and only after that does a running
    // revoke of this id show a spinner in place of the buttons.
    if (invite.joined) {
        controls = ui::Empty();
    } else if (busy == invite.id) {
        controls = ui::ProgressView().controlSize(ui::ControlSize::small);
    } else if (confirming.get() == invite.id) {
        const auto confirm = confirming;
        InvitesModel* model = &invites;
        controls = ui::HStack({ .alignment = ui::VAlignment::center, .spacing = 8 },
            {
                plainButton("Revoke", Font::system(11.5, Weight::semibold), Palette::danger,
                    [confirm, model, invite] {
                        // Clears the confirmation first, so the row stops offering Revoke and Keep
                        // while the revoke runs.
                        confirm.set(std::nullopt);
                        async::spawn(revokeInvite(model, invite));
                    })
                    .accessibilityHint("The link stops working right away"),
                plainButton("Keep", Font::system(11.5, Weight::medium), Palette::muted,
                    [confirm] { confirm.set(std::nullopt); }),
            });
    } else {
        // Default step: Copy link works at any time, while the first Revoke tap only records the
        // id and is held off while any action is busy.
        const auto confirm = confirming;
        InvitesModel* model = &invites;
        controls = ui::HStack({ .alignment = ui::VAlignment::center, .spacing = 8 },
            {
                plainButton("Copy link", Font::system(11.5, Weight::semibold), Palette::accent,
                    [model, invite] { model->copy(invite); }),
                plainButton("Revoke", Font::system(11.5, Weight::medium), Palette::muted,
                    [confirm, id = invite.id] { confirm.set(id); })
                    .disabled(busy.has_value()),
            });
    }
    // Keyed by the invite id, so each row keeps its identity when the list is read again.
    return ui::HStack({ .alignment = ui::VAlignment::center, .spacing = 8 },
        {
            ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 2 },
                {
                    ui::Text(invite.label.value_or("Invite"))
                        .font(Font::system(12.5, Weight::medium))
                        .lineLimit(1)
                        .truncation(ui::Truncation::tail),
                    ui::Text(InvitesModel::status(invite, std::chrono::system_clock::now()))
                        .font(Font::system(11))
                        .foreground(invite.active ? Palette::accent : Palette::muted)
                        .lineLimit(1),
                }),
            ui::Spacer(6),
            std::move(controls),
        })
        .key(invite.id);
}

ui::View InvitesSection::body() const
{
    const auto& list = invites.list.get();
    // An empty count leaves the header's accessibility label as plain "Invites"; with 3 left it
    // reads "Invites, 3 left".
    const std::string detail = count(list);
    const SectionHeader header { "envelope", "Invites", detail, open,
        detail.empty() ? std::string("Invites") : "Invites, " + detail, 12 };

    std::vector<ui::View> content {
        ui::Text(explainer).font(Font::system(11.5)).foreground(Palette::muted).wrapping(),
    };
    if (list) {
        content.push_back(create(*list));
        for (const HostedInvite& invite : list->invites) {
            content.push_back(row(invite));
        }
    } else if (!invites.problem.get()) {
        content.push_back(ui::ProgressView().controlSize(ui::ControlSize::small));
    }
    // The note and the problem are independent, so both can show at once, note first.
    if (const auto& note = invites.note.get()) {
        content.push_back(ui::Text(*note)
                              .font(Font::system(11.5, Weight::medium))
                              .foreground(Palette::accent)
                              .accessibilityUpdatesFrequently());
    }
    if (const auto& problem = invites.problem.get()) {
        content.push_back(ui::Text(*problem)
                              .font(Font::system(11.5, Weight::medium))
                              .foreground(Palette::danger)
                              .accessibilityUpdatesFrequently());
    }
    InvitesModel* model = &invites;
    // Every appearance of the content reads the list again.
    return header.over(
        ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 10 }, std::move(content)).task([model] {
            return model->refreshInvites(true);
        }));
}

} // namespace nocturo
