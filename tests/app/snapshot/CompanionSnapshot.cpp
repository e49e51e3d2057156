// Writes PNG snapshots of the popover's faces over a scripted day, so a person can look at them:
//   nocturo-companion-snapshot <signin|waitlist|dashboard|dashboard-full> <out.png> [stage|none]
// "dashboard" is the popover as shown (640 points high, scrolled to the top); "dashboard-full" is its
// whole content unscrolled. The dashboard shows a day of the stage given ("vampire" by default, past
// the curfew), or no day after a poll with "none".
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <QApplication>

#include "app/Companion.h"
#include "app/FakeAccount.h"
#include "app/FakePlatform.h"
#include "app/UpdateState.h"
#include "invites/InvitesModel.h"
#include "ui/Palette.h"
#include "ui/qt/HostingView.h"

namespace {

using namespace nocturo;

// A synced day of `stage` past the curfew, reported by two tools, with a token breakdown.
void syncedDay(Feed& feed, const std::string& stage)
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

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(
            stderr, "usage: %s <signin|waitlist|dashboard|dashboard-full> <out.png> [stage|none]\n", argv[0]);
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const std::string face = argv[1];

    test::FakePlatform desktop;
    auto fake = std::make_unique<test::FakeAccount>(*desktop.executor);
    test::FakeAccount& account = *fake;
    Feed feed(desktop.services(), nullptr, std::move(fake), false);
    UpdateState updates;
    Companion companion(feed, updates, { desktop.defaults, desktop.workspace, desktop.center, [] { }, [] { }, {} });

    ui::View view;
    if (face == "signin") {
        updates.canCheck = true;
        view = companion.body();
    } else if (face == "waitlist") {
        account.email = "pip@example.com";
        feed.waitlisted = true;
        AccessStanding access;
        access.waitlist = AccessStanding::Waitlist { 12, 480, std::nullopt, false };
        feed.invites().access = access;
        updates.ready = "0.2.0";
        updates.canCheck = true;
        view = companion.body();
    } else if (face == "dashboard" || face == "dashboard-full") {
        account.email = "pip@example.com";
        syncedDay(feed, argc > 3 ? argv[3] : "vampire");
        feed.reminders().state = ReminderPermission::State::notAsked;
        companion.devicesOpen = true;
        view = face == "dashboard"
            ? companion.body()
            : ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 16 },
                  { companion.header(), companion.hero(), companion.summary(), companion.settings(),
                      companion.footer() })
                  .padding({ .top = 16, .leading = 18, .bottom = 14, .trailing = 18 })
                  .frame({ .width = 340 })
                  .foreground(Palette::ink)
                  .background(ui::Shape::rectangle(), Palette::paper)
                  .darkScheme();
    } else {
        std::fprintf(stderr, "unknown face: %s\n", face.c_str());
        return 2;
    }
    const QImage image = ui::HostingView::snapshot(view);
    if (image.isNull() || !image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "could not write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
