#pragma once

#include <memory>
#include <string>
#include <vector>

#include "companion/Companion.h"
#include "companion/Feed.h"
#include "companion/UpdateState.h"
#include "invites/InvitesModel.h"
#include "support/FakeAccount.h"
#include "support/FakePlatform.h"
#include "ui/Palette.h"

namespace nocturo::test {

// A synced day of `stage` past the curfew, reported by two tools, with a token breakdown; "none" is a
// finished poll that found no day.
inline void syncedDay(Feed& feed, const std::string& stage)
{
    feed.checked = true;
    if (stage == "none") {
        feed.error = "Can't reach Nocturo right now. Nocturo will try again shortly.";
        return;
    }
    HostedStatus hosted;
    hosted.stage = stage;
    hosted.minutes = 412;
    hosted.limit = 360;
    hosted.pastCurfew = true;
    hosted.breakdown = std::vector<HostedStatus::Share> { { "claude", 182400 }, { "codex", 41250 } };
    Activity day;
    day.minutes = 412;
    day.limit = 360;
    day.stage = stage;
    day.enabled = true;
    day.clients = { { "claude", true }, { "codex", false } };
    TokenSummary tokens;
    tokens.enabled = true;
    tokens.total = 223650;
    tokens.sources = { { true, 1.0, "ok", 0 } };
    day.tokens = tokens;
    feed.source = Feed::Source::synced;
    feed.hosted = hosted;
    feed.activity = day;
}

// The popover over a fake account on the in-memory platform, signed out until `account` says otherwise.
struct ScriptedPopover {
    FakePlatform platform;
    std::unique_ptr<FakeAccount> made = std::make_unique<FakeAccount>(*platform.executor);
    FakeAccount& account = *made;
    Feed feed { platform.services(), nullptr, std::move(made), false };
    UpdateState updates;
    Companion companion { feed, updates,
        { platform.defaults, platform.workspace, platform.center, [] {}, [] {}, {} } };

    // Signed in, 12th of 480 on the waitlist, with an update ready.
    void waitlisted()
    {
        account.email = "pip@example.com";
        feed.waitlisted = true;
        AccessStanding access;
        access.waitlist = AccessStanding::Waitlist { 12, 480, std::nullopt, false };
        feed.invites().access = access;
        updates.ready = "0.2.0";
        updates.canCheck = true;
    }

    // Signed in with a synced day of `stage` (see syncedDay), reminders not asked for yet and the
    // connected tools open.
    void dashboard(const std::string& stage)
    {
        account.email = "pip@example.com";
        syncedDay(feed, stage);
        feed.reminders().state = ReminderPermission::State::notAsked;
        companion.devicesOpen = true;
    }
};

// The dashboard's whole content as the popover lays it out, unscrolled.
inline ui::View wholeDashboard(Companion& companion)
{
    return ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 16 },
        { companion.header(), companion.hero(), companion.summary(), companion.settings(),
            companion.footer() })
        .padding({ .top = 16, .leading = 18, .bottom = 14, .trailing = 18 })
        .frame({ .width = 340 })
        .foreground(Palette::ink)
        .background(ui::Shape::rectangle(), Palette::paper)
        .darkScheme();
}

} // namespace nocturo::test
