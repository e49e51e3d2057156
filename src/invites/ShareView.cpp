/*
 * Runs the share window: a scaled preview of the card beside a list of networks and a save row,
 * with a hint line for each outcome. On appear the card is exported into the temporary folder, and
 * every action works from that export and stays disabled until it exists. A network action either
 * copies the PNG to the pasteboard and opens the network's page or, for Instagram, saves into
 * Pictures and reveals the file before opening the page. The workspace, reveal hook and exporter
 * come in through the services.
 */
#include "invites/ShareView.h"

#include <filesystem>
#include <utility>

#include "account/BuildSettings.h"
#include "invites/ShareCard.h"
#include "platform/Workspace.h"
#include "ui/Palette.h"

namespace nocturo {

namespace {

using ui::Font;
using ui::Weight;

// Turns the two-line headline into one line for the preview's accessibility label.
std::string replaced(std::string text, char from, char to)
{
    for (char& c : text) {
        if (c == from) {
            c = to;
        }
    }
    return text;
}

} // namespace

ShareView::ShareView(ShareMoment moment, Services services)
    : moment(std::move(moment))
    , services_(std::move(services))
{
}

namespace {

struct Target {
    ShareView::Network network;
    const char* title;
    const char* symbol;
};

// The network rows, in the order they are listed.
constexpr Target targets[] = {
    { ShareView::Network::instagram, "Instagram", "camera" },
    { ShareView::Network::linkedin, "LinkedIn", "briefcase" },
    { ShareView::Network::facebook, "Facebook", "person.2" },
    { ShareView::Network::x, "X", "text.bubble" },
};

// Indexes by the enum's value, so each entry's position in targets must match its network's value.
const Target& target(ShareView::Network network)
{
    return targets[static_cast<std::size_t>(network)];
}

} // namespace

std::string ShareView::title(Network network)
{
    return target(network).title;
}

std::string ShareView::symbol(Network network)
{
    return target(network).symbol;
}

std::string ShareView::page(Network network, const std::optional<base::Url>& link)
{
    switch (network) {
    case Network::instagram:
        return "https://www.instagram.com/";
    case Network::linkedin:
        return "https://www.linkedin.com/feed/";
    case Network::facebook:
        return "https://www.facebook.com/";
    case Network::x: {
        // Without a referral link the post links to the service's own web host; the query items
        // carry the post text and that link.
        const std::string url = link ? link->text() : "https://" + BuildSettings::current().webHost();
        const auto base = base::Url::parse("https://x.com/intent/tweet");
        return base->withQueryItems({ { "text", "Shipped good things. Then logged off." }, { "url", url } })
            .text();
    }
    }
    return {};
}

void ShareView::exportCard()
{
    // A failed export leaves the value empty, so the next appearance tries again; a successful one
    // is reused.
    if (!exported.get()) {
        exported = services_.exporter.png(moment);
    }
}

void ShareView::say(std::string text)
{
    hint = std::move(text);
}

void ShareView::open(const std::string& url)
{
    // Opens nothing for text that doesn't parse as a URL, or when there's no workspace service.
    if (base::Url::parse(url) && services_.workspace) {
        services_.workspace->open(url);
    }
}

void ShareView::reveal(const std::string& file)
{
    if (services_.reveal) {
        services_.reveal(file);
    } else if (services_.workspace) {
        // Without a file manager to ask, the folder that holds the file opens.
        const std::string keep = "/" + std::string(base::unreservedCharacters);
        services_.workspace->open(
            "file://" + base::percentEncode(std::filesystem::path(file).parent_path().string(), keep));
    }
}

void ShareView::share(Network network)
{
    const auto& card = exported.get();
    if (!card) {
        return;
    }
    // Copying comes first: if the pasteboard refuses the PNG, the page isn't opened and the
    // not-copied hint shows instead of the instructions.
    const auto copyAndOpen = [&](const char* copied) {
        if (!ShareExport::copy(card->png)) {
            say(notCopied);
            return;
        }
        open(page(network, moment.link));
        say(copied);
    };
    switch (network) {
    case Network::linkedin:
        copyAndOpen("Card copied. Click Start a post on LinkedIn and paste with Ctrl+V.");
        return;
    case Network::facebook:
        copyAndOpen("Card copied. Click What's on your mind? on Facebook and paste with Ctrl+V.");
        return;
    case Network::x:
        copyAndOpen("Card copied. Paste it into the post with Ctrl+V.");
        return;
    case Network::instagram: {
        // Instagram gets a file instead of a paste: the card is copied into Pictures and revealed,
        // and only then does the page open, so a failed save opens nothing.
        const auto copy = services_.exporter.save(card->file);
        if (!copy) {
            say(notSaved);
            return;
        }
        reveal(*copy);
        open(page(network, moment.link));
        say("Saved to Pictures › Nocturo. On Instagram choose Create, then drag the card in.");
        return;
    }
    }
}

void ShareView::saveOnly()
{
    const auto& card = exported.get();
    // Without an export there is nothing to save, and that reads as the same failure as a save
    // that didn't work.
    const auto copy = card ? services_.exporter.save(card->file) : std::nullopt;
    if (!copy) {
        say(notSaved);
        return;
    }
    reveal(*copy);
    say(saved);
}

// Every row, network or save, stays disabled until the card has been exported.
ui::View ShareView::row(const std::string& title, const std::string& symbol, ui::Action action) const
{
    return ui::Button(ui::HStack({ .alignment = ui::VAlignment::center, .spacing = 12 },
                          {
                              ui::Symbol(symbol)
                                  .font(Font::system(13, Weight::medium))
                                  .foreground(Palette::accent)
                                  .frame({ .width = 20 }),
                              ui::Text(title).font(Font::system(13)),
                              ui::Spacer(),
                              ui::Symbol("arrow.up.right")
                                  .font(Font::system(10, Weight::semibold))
                                  .foreground(Palette::muted),
                          })
                          .padding(ui::EdgeInsets::horizontal(12))
                          .frame({ .height = 40 })
                          .contentShapeFull(),
        std::move(action))
        .disabled(!exported.get());
}

ui::View ShareView::body()
{
    const ui::View divider = ui::ShapeView(ui::Shape::rectangle())
                                 .fill(Palette::hairline)
                                 .frame({ .height = 1 })
                                 .padding({ .leading = 44 });
    std::vector<ui::View> rows;
    // A divider follows every network row, including the last, which separates the networks from
    // the save row.
    for (const Network network : networks) {
        rows.push_back(row(title(network), symbol(network), [this, network] { share(network); }));
        rows.push_back(divider);
    }
    rows.push_back(row("Save to Pictures", "square.and.arrow.down", [this] { saveOnly(); }));

    const ui::Shape list = ui::Shape::roundedRectangle(14);
    const ui::Shape preview = ui::Shape::roundedRectangle(20);
    ui::View more;
    if (const auto& card = exported.get()) {
        // The desktop has no share menu; "More…" hands the file to the file manager instead.
        more = ui::Button(ui::Label("More…", "square.and.arrow.up")
                              .font(Font::system(12.5, Weight::semibold))
                              .foreground(Palette::accent),
            [this, file = card->file] {
                reveal(file);
            }).padding({ .top = 12 });
    }
    ui::View note;
    // The hint keeps the last outcome until the next action replaces it, and the spacer above
    // keeps it at the bottom of the column.
    if (const auto& text = hint.get()) {
        const ui::Shape box = ui::Shape::roundedRectangle(12);
        note = ui::Text(*text)
                   .font(Font::system(12))
                   .foreground(Palette::ink)
                   .wrapping()
                   .padding(12)
                   .frame({ .maxWidth = ui::infinity, .alignment = ui::Alignment::leading() })
                   .background(box, Palette::card)
                   .strokeBorder(box, Palette::hairline, 1)
                   .transition(ui::Transition::opacity)
                   .accessibilityUpdatesFrequently();
    }

    // The 540 × 675 card scaled by 0.8 from its top-left corner exactly fills the 432 × 540 frame;
    // the caption's 1080 × 1350 is the same card at the export's scale of 2.
    return ui::HStack({ .alignment = ui::VAlignment::top, .spacing = 32 },
        {
            // The card's own view, so a failed export still shows the card.
            ShareCard { moment }
                .body()
                .scaleEffect(0.8, ui::Alignment::topLeading())
                .frame({ .width = 432, .height = 540, .alignment = ui::Alignment::topLeading() })
                .clipShape(preview)
                .strokeBorder(preview, Palette::hairline, 1)
                .shadow(ui::Color::black(0.12), 18, 0, 8)
                .accessibilityElement(ui::AccessibilityChildren::ignore)
                .accessibilityImage()
                .accessibilityLabel(
                    "Share card preview: " + replaced(ShareCard::headline(moment.stage), '\n', ' ')),
            ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 0 },
                {
                    ui::Text("Share your day").font(Font::system(22, Weight::semibold, ui::Design::rounded)),
                    ui::Text("A 1080 × 1350 card, sized for feeds.")
                        .font(Font::system(12.5))
                        .foreground(Palette::muted)
                        .padding({ .top = 4 }),
                    ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 0 }, std::move(rows))
                        .background(list, Palette::card)
                        .strokeBorder(list, Palette::hairline, 1)
                        .padding({ .top = 18 }),
                    std::move(more),
                    ui::Spacer(),
                    std::move(note),
                })
                .frame({ .width = 270 })
                .animation({ ui::Curve::easeInOut, 0.2 }),
        })
        .padding({ .top = 44, .leading = 32, .bottom = 28, .trailing = 32 })
        .frame({ .width = 820, .height = 620, .alignment = ui::Alignment::topLeading() })
        .background(ui::Shape::rectangle(), Palette::paper)
        .foreground(Palette::ink)
        .darkScheme()
        .onAppear([this] { exportCard(); });
}

} // namespace nocturo
