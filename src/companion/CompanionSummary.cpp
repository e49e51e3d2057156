// The dashboard's hero and day summary.
#include "companion/Companion.h"

#include <cmath>
#include <limits>

#include "account/ReferralLink.h"
#include "devices/MismatchCard.h"
#include "invites/InvitesModel.h"
#include "ui/Format.h"
#include "ui/MenuPill.h"
#include "ui/Palette.h"
#include "ui/Resources.h"

namespace nocturo {

namespace {

using ui::Design;
using ui::Font;
using ui::Weight;

// Shown where a number can't be: no observed token history, or tracking paused.
constexpr const char* emDash = "—";
const Font headline = Font::system(20, Weight::semibold, Design::rounded);

// The sleepy scene appears only once the feed has checked and found no day; before the first check
// the name follows pip(), which reads pet for a missing day or an unknown stage.
std::string sceneName(const Feed& feed)
{
    return !feed.activity->has_value() && feed.checked.get() ? "scene-sleepy"
                                                             : "scene-" + std::string(stageName(feed.pip()));
}

// Tries a PNG, then an SVG of that name; with neither, an image with an empty path keeps the
// hero's first layer in place.
ui::View scenePicture(const std::string& name)
{
    for (const char* extension : { "png", "svg" }) {
        if (const auto path = ui::Resources::path(name, extension)) {
            return ui::Image(*path).resizable(ui::ContentMode::fill);
        }
    }
    return ui::Image("").resizable(ui::ContentMode::fill);
}

// Accessibility text for the picture; pet and unknown share the sunny description.
std::string sceneLabel(Stage pip)
{
    switch (pip) {
    case Stage::vampire:
        return "Nocturo with tiny vampire fangs, coding under the stars";
    case Stage::sleepy:
        return "Sleepy Nocturo at twilight";
    case Stage::pet:
    case Stage::unknown:
        break;
    }
    return "Happy Nocturo in a sunny meadow";
}

// Pet and unknown share the sunny headline, like sceneLabel and moodName.
std::string headlineFor(Stage pip)
{
    switch (pip) {
    case Stage::vampire:
        return "Shipped enough. Log off?";
    case Stage::sleepy:
        return "Good moment to land it.";
    case Stage::pet:
    case Stage::unknown:
        break;
    }
    return "A good day to ship.";
}

} // namespace

// Napping whenever there is no day, whether or not the feed has checked yet; otherwise from pip(),
// with pet and unknown both Sunny.
std::string Companion::moodName() const
{
    if (!feed_.activity->has_value()) {
        return "Napping";
    }
    switch (feed_.pip()) {
    case Stage::vampire:
        return "Fangs out";
    case Stage::sleepy:
        return "Sleepy";
    case Stage::pet:
    case Stage::unknown:
        break;
    }
    return "Sunny";
}

ui::View Companion::hero()
{
    const Stage pip = feed_.pip();
    const ui::Shape frame = ui::Shape::roundedRectangle(18);
    const ui::Shape capsule = ui::Shape::capsule();
    std::string mood = moodName();
    // The mood names are ASCII, so a byte-wise toupper is enough; the cast to unsigned char keeps
    // negative char values out of toupper.
    for (char& c : mood) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }

    ui::View share;
    // The Share button exists only while a day is present. The day and stage are copied in when
    // the view is built, so Share sends the day as drawn, while the referral link is read at the
    // moment of the click.
    if (const auto& day = feed_.activity.get()) {
        share = ui::Button(ui::Label("Share", "square.and.arrow.up")
                               .font(Font::system(11, Weight::semibold))
                               .foreground(Palette::ink)
                               .padding({ .top = 6, .leading = 10, .bottom = 6, .trailing = 10 })
                               .background(capsule, Palette::paper.withOpacity(0.82)),
            [this, day = *day, pip] {
                std::optional<base::Url> link;
                // A referral link is attached only once invite access is known; without it the
                // share goes out with no link.
                if (const auto& access = feed_.invites().access.get()) {
                    link = ReferralLink::url(access->shareUrl);
                }
                // The share callback may be empty, so it is checked before the call.
                if (environment_.share) {
                    environment_.share(day, pip, link);
                }
            })
                    .help("Share your day")
                    .padding(12)
                    .frame({ .maxWidth = ui::infinity,
                        .maxHeight = ui::infinity,
                        .alignment = ui::Alignment::topTrailing() });
    }

    // The mood badge sits at bottom-leading through the stack's alignment, while the Share button
    // fills the frame and places itself top-trailing; changes to the stack animate over 0.5 s.
    return ui::ZStack(ui::Alignment::bottomLeading(),
        {
            scenePicture(sceneName(feed_))
                .frame({ .width = 304, .height = 172 })
                .clipShape(ui::Shape::rectangle())
                .accessibilityLabel(sceneLabel(pip)),
            ui::Text(mood)
                .font(Font::system(10, Weight::bold))
                .tracking(1.2)
                .foreground(Palette::ink)
                .padding({ .top = 5, .leading = 9, .bottom = 5, .trailing = 9 })
                .background(capsule, Palette::paper.withOpacity(0.82))
                .padding(12),
            std::move(share),
        })
        .frame({ .width = 304, .height = 172 })
        .clipShape(frame)
        .strokeBorder(frame, Palette::hairline)
        .animation({ ui::Curve::easeInOut, 0.5 });
}

ui::View Companion::summary()
{
    const auto& day = feed_.activity.get();
    // No day: a fixed heading over whatever sentence the feed left in error (sign in, unreachable,
    // admitted and so on).
    if (!day) {
        return ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 6 },
            {
                ui::Text("Nocturo can't see your desk yet.").font(headline).tracking(-0.3),
                ui::Text(feed_.error.get()).font(Font::system(12.5)).foreground(Palette::muted).wrapping(),
            });
    }
    const auto& hosted = feed_.hosted.get();
    // Past curfew, or minutes at or over a positive limit; a limit of 0 never trips it. Example:
    // limit 480, minutes 480 gives true. Only hosted status counts, so a local day never shows the
    // night pass.
    const bool overDay
        = hosted && (hosted->pastCurfew || (hosted->limit > 0 && hosted->minutes >= hosted->limit));
    return ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 12 },
        {
            ui::Text(headlineFor(feed_.pip())).font(headline).tracking(-0.3),
            time(*day),
            ui::HStack({ .alignment = ui::VAlignment::center, .spacing = 10 },
                {
                    stat("Tokens today", tokenValue(*day), tokenNote(*day)),
                    stat("Reporting", clientsValue(*day),
                        day->enabled ? std::nullopt : std::optional<std::string>("Tracking paused")),
                })
                .fixedSize(false, true),
            overDay ? nightPass(*hosted) : ui::Empty(),
            MismatchCard { feed_.devices() },
        });
}

// Minutes over the limit, capped at 1, and 0 for a limit of 0 or less. Example: 300 of 480 gives
// 0.625; 600 of 480 gives 1.
double Companion::fraction(const Activity& day)
{
    return day.limit > 0 ? std::min(day.minutes / static_cast<double>(day.limit), 1.0) : 0.0;
}

// Scales and truncates toward zero: 0.625 gives 62. The ±9.2e18 bounds keep the cast inside long
// long's range of about ±9.22e18, and NaN or infinity gives 0.
long long Companion::percent(double fraction)
{
    const double p = std::trunc(fraction * 100);
    if (!std::isfinite(p) || p < -9.2e18 || p > 9.2e18) {
        return 0;
    }
    return static_cast<long long>(p);
}

// Minutes and limit as durations, a "No reports yet" note when tracking is on but no client has
// reported, and a 6-point bar filled to the fraction in the mood colour; the bar is read as one
// element with a whole percent and the same fraction as its progress.
ui::View Companion::time(const Activity& day) const
{
    const double f = fraction(day);
    return ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 7 },
        {
            ui::HStack({ .alignment = ui::VAlignment::firstTextBaseline, .spacing = 6 },
                {
                    ui::Text(Format::duration(day.minutes))
                        .font(Font::system(30, Weight::bold, Design::rounded).withMonospacedDigits()),
                    ui::Text("of " + Format::duration(static_cast<double>(day.limit)))
                        .font(Font::system(13, Weight::medium))
                        .foreground(Palette::muted),
                    ui::Spacer(),
                    ui::when(day.enabled && day.clients.empty(),
                        ui::Text("No reports yet").font(Font::system(11.5)).foreground(Palette::muted)),
                }),
            ui::ZStack(ui::Alignment::leading(),
                {
                    ui::ShapeView(ui::Shape::capsule()).fill(Palette::hairline).frame({ .height = 6 }),
                    ui::ShapeView(ui::Shape::capsule())
                        .fill(Palette::mood(feed_.pip()))
                        .frame({ .height = 6 })
                        .relativeWidth(f, 6),
                })
                .accessibilityElement(ui::AccessibilityChildren::ignore)
                .accessibilityLabel(std::to_string(percent(f)) + " percent of today's limit")
                .accessibilityProgress(f),
        });
}

// The value stays on one line and may shrink to 70% to fit; the note line appears only when a note
// is given.
ui::View Companion::stat(
    const std::string& title, const std::string& value, const std::optional<std::string>& note)
{
    const ui::Shape card = ui::Shape::roundedRectangle(12);
    return ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 3 },
        {
            ui::Text(title).font(Font::system(11, Weight::medium)).foreground(Palette::muted),
            ui::Text(value)
                .font(Font::system(15, Weight::semibold, Design::rounded).withMonospacedDigits())
                .lineLimit(1)
                .minimumScaleFactor(0.7),
            ui::when(note.has_value(),
                ui::Text(note.value_or("")).font(Font::system(10.5)).foreground(Palette::muted).lineLimit(1)),
        })
        .frame(
            { .maxWidth = ui::infinity, .maxHeight = ui::infinity, .alignment = ui::Alignment::topLeading() })
        .padding(12)
        .background(card, Palette::card)
        .strokeBorder(card, Palette::hairline);
}

std::string Companion::tokenValue(const Activity& day)
{
    // A number only when token data exists and observed() holds; otherwise the em dash.
    return day.tokens && day.tokens->observed() ? Format::compact(day.tokens->total) : emDash;
}

// Checked in this order: a hosted breakdown with more than one client wins over any token state;
// then missing tokens, paused scanning, unobserved history, and partial history when an enabled
// source has warnings or is scanning or unavailable. A single-client breakdown gives no split,
// since it would repeat the total.
std::optional<std::string> Companion::tokenNote(const Activity& day) const
{
    const auto& hosted = feed_.hosted.get();
    if (hosted && hosted->breakdown && hosted->breakdown->size() > 1) {
        return split(*hosted->breakdown);
    }
    if (!day.tokens) {
        return "Not connected";
    }
    if (!day.tokens->enabled) {
        return "Scanning paused";
    }
    if (!day.tokens->observed()) {
        return "Connect token history";
    }
    for (const TokenSummary::Source& source : day.tokens->sources) {
        if (source.enabled
            && (source.warnings > 0 || source.status == "scanning" || source.status == "unavailable")) {
            return "Partial history";
        }
    }
    return std::nullopt;
}

// The em dash while tracking is paused, where the card's note says so; "Nobody yet" with no
// reporters; otherwise the reporters' names in the order given, joined by ", ".
std::string Companion::clientsValue(const Activity& day)
{
    if (!day.enabled) {
        return emDash;
    }
    if (day.clients.empty()) {
        return "Nobody yet";
    }
    std::string text;
    for (const Activity::Reporter& reporter : day.clients) {
        text += (text.empty() ? "" : ", ") + Format::client(reporter.client);
    }
    return text;
}

// The first three shares at most, joined by " · ", each a name and its compact token count; later
// entries are dropped, not summed. "claude" is spelled out here instead of going through
// Format::client.
std::string Companion::split(const std::vector<HostedStatus::Share>& breakdown)
{
    std::string text;
    for (std::size_t i = 0; i < breakdown.size() && i < 3; ++i) {
        const auto& share = breakdown[i];
        const std::string name = share.client == "claude" ? "Claude" : Format::client(share.client);
        text += (i ? " · " : "") + name + " " + Format::compact(share.tokens);
    }
    return text;
}

ui::View Companion::nightPass(const HostedStatus& status)
{
    ui::View line;
    // Under one minute left, including 0 and negatives, counts as no pass: the pill offers a new
    // one and is disabled while a request runs.
    if (status.passMinutesLeft < 1) {
        const bool busy = feed_.passBusy.get();
        line = ui::HStack({ .alignment = ui::VAlignment::center, .spacing = 8 },
            {
                ui::Symbol("moon.stars").font(Font::system(12, Weight::medium)).foreground(Palette::accent),
                ui::Text("Still landing something?")
                    .font(Font::system(12))
                    .foreground(Palette::muted)
                    .wrapping(),
                ui::Spacer(8),
                ui::View(MenuPill {
                             busy ? "Asking…" : "15 more minutes", false, [this] { feed_.takeNightPass(); } })
                    .disabled(busy)
                    .accessibilityHint("Takes a 15-minute night pass"),
            });
    } else {
        line = ui::HStack({ .alignment = ui::VAlignment::center, .spacing = 8 },
            {
                ui::Symbol("moon.stars").font(Font::system(12, Weight::medium)).foreground(Palette::accent),
                ui::Text("Night pass on · " + std::to_string(status.passMinutesLeft) + "m left")
                    .font(Font::system(12, Weight::medium)),
                ui::Spacer(),
            });
    }
    // The last request's problem, cleared by takeNightPass and by apply whenever there is no
    // hosted status.
    const auto& problem = feed_.passProblem.get();
    return ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 4 },
        {
            std::move(line),
            ui::when(problem.has_value(),
                ui::Text(problem.value_or(""))
                    .font(Font::system(11, Weight::medium))
                    .foreground(Palette::danger)
                    .accessibilityUpdatesFrequently()),
        });
}

} // namespace nocturo
