/*
 * Lays out the fixed-size share card for one moment: a full background colour, the stage's art
 * anchored low on the right, and on top a column of logo and date, headline, subline, stat tiles
 * and footer. The stage picks the headline, background, fangs tile and art, and the moment's dark
 * flag picks the text colours and tile fills. The art is looked up by name, first as PNG and then
 * as SVG. Everything is sized in points, so the same layout serves the scaled preview and the
 * rendered export.
 */
#include "invites/ShareCard.h"

#include <algorithm>

#include "ui/Brand.h"
#include "ui/Format.h"
#include "ui/Palette.h"
#include "ui/Resources.h"

namespace nocturo {

namespace {

using ui::Font;
using ui::Weight;

// The secondary text colour on a light card, used for the date line, the subline and the light
// tiles' labels.
constexpr ui::Color lightSecondary = ui::Color::rgb(0.2, 0.322, 0.408);

struct Look {
    const char* fangs;
    const char* fangsLabel;
};

// Pet and unknown share the sleepy tile, so only the vampire stage shows "Fangs out".
Look look(Stage stage)
{
    switch (stage) {
    case Stage::vampire:
        return { "Fangs out", "past my limit" };
    case Stage::sleepy:
        return { "No fangs", "stayed human" };
    case Stage::pet:
    case Stage::unknown:
        break;
    }
    return { "No fangs", "stayed human" };
}

ui::View art(const std::string& name)
{
    // PNG is tried before SVG, and a file counts only when the resource exists and reads as an
    // image; with neither, an image with no file is returned.
    for (const char* extension : { "png", "svg" }) {
        if (const auto path = ui::Resources::path(name, extension);
            path && ui::Resources::readableImage(*path)) {
            return ui::Image(*path);
        }
    }
    return ui::Image(std::string());
}

// One text of two lines, closer together than the face's own leading; never wrapped or shortened.
ui::View headlineView(Stage stage, ui::Color color)
{
    return ui::Text(ShareCard::headline(stage))
        .font(Font::system(60, Weight::heavy, ui::Design::rounded))
        .tracking(-1.6)
        .lineSpacing(-6)
        .foreground(color)
        .fixedSize(true, true);
}

} // namespace

std::string ShareCard::headline(Stage stage)
{
    switch (stage) {
    case Stage::vampire:
        return "The vampire\nalmost got me.";
    case Stage::sleepy:
        return "Landed it.\nLogging off.";
    case Stage::pet:
    case Stage::unknown:
        break;
    }
    // Pet and unknown share the plain "Shipped." headline.
    return "Shipped.\nLogging off.";
}

ui::Color ShareCard::background(Stage stage)
{
    switch (stage) {
    case Stage::vampire:
        return ui::Color::rgb(0.141, 0.11, 0.22);
    case Stage::sleepy:
        return Palette::paper;
    case Stage::pet:
    case Stage::unknown:
        break;
    }
    // Pet and unknown share this light background.
    return ui::Color::rgb(0.812, 0.902, 0.949);
}

ui::View ShareCard::stat(const std::string& value, const std::string& label, bool highlight) const
{
    // Dark cards use a faint white fill with ink text. On a light card the highlighted tile is
    // solid paper with ink text, and other tiles are 60% white with paper text. A highlighted tile
    // on a dark card skips the solid branch and takes the stage's mood colour at 24% instead; for
    // example, vampire's fangs tile gets the mood fill with ink text.
    const bool dark = moment.dark();
    const bool solid = highlight && !dark;
    const bool inkText = dark || solid;
    ui::Color fill = ui::Color::white(dark ? 0.08 : 0.6);
    if (solid) {
        fill = Palette::paper;
    } else if (highlight) {
        fill = Palette::mood(moment.stage).withOpacity(0.24);
    }
    return ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 2 },
        {
            ui::Text(value)
                .font(Font::system(24, Weight::heavy, ui::Design::rounded))
                .lineLimit(1)
                .minimumScaleFactor(0.7),
            ui::Text(label)
                .font(Font::system(12, Weight::medium))
                .foreground(inkText ? Palette::muted : lightSecondary),
        })
        .foreground(inkText ? Palette::ink : Palette::paper)
        .frame({ .maxWidth = ui::infinity, .alignment = ui::Alignment::leading() })
        .padding(14)
        .background(ui::Shape::roundedRectangle(16), fill);
}

ui::View ShareCard::body() const
{
    const bool dark = moment.dark();
    const Look stageLook = look(moment.stage);
    const ui::Color text = dark ? Palette::ink : Palette::paper;
    const ui::Color secondary = dark ? Palette::muted : lightSecondary;
    const bool hasQr = moment.qr != nullptr;

    // Tiles run left to right: time with AI, then tokens only when the total was measured, then
    // the highlighted fangs tile.
    std::vector<ui::View> tiles { stat(Format::duration(moment.minutes), "with AI today", false) };
    if (moment.tokens) {
        tiles.push_back(stat(Format::compact(*moment.tokens), "tokens", false));
    }
    tiles.push_back(stat(stageLook.fangs, stageLook.fangsLabel, true));

    // The QR bitmap is 120 pixels wide, so it sits at 60 points; the export's scale of 2 maps it
    // back to one output pixel per bitmap pixel.
    ui::View qr;
    if (hasQr) {
        // Two pixels per point, never smoothed, so the modules stay sharp for a phone's camera.
        qr = ui::Image(moment.qr)
                 .resizable(ui::ContentMode::fit, ui::Interpolation::nearest)
                 .frame({ .width = moment.qr->width / 2.0, .height = moment.qr->height / 2.0 })
                 .padding(4)
                 .background(ui::Shape::roundedRectangle(6), ui::Color::white())
                 .accessibilityLabel("QR code for " + moment.footer());
    }

    // The column fills the whole card; its padding places the content, and the spacer between the
    // subline and the tiles pushes the tiles and the footer to the bottom.
    ui::View column
        = ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 0 },
            {
                ui::HStack({ .alignment = ui::VAlignment::firstTextBaseline },
                    {
                        Brand::logo(dark, 24),
                        ui::Spacer(),
                        ui::Text(moment.dateLine())
                            .font(Font::system(14, Weight::semibold))
                            .foreground(secondary),
                    })
                    .padding({ .trailing = 40 }),
                headlineView(moment.stage, text).padding({ .top = 34 }),
                ui::Text(moment.subline())
                    .font(Font::system(17, Weight::medium))
                    .foreground(secondary)
                    .wrapping()
                    .frame({ .width = 250, .alignment = ui::Alignment::leading() })
                    .padding({ .top = 14 }),
                ui::Spacer(),
                ui::HStack({ .alignment = ui::VAlignment::center, .spacing = 10 }, std::move(tiles))
                    .padding({ .trailing = 40 }),
                ui::HStack({ .alignment = ui::VAlignment::center, .spacing = 10 },
                    {
                        ui::Text("Ship good things. Then log off.")
                            .font(Font::system(13, Weight::bold))
                            .foreground(text)
                            .fixedSize(true, false),
                        ui::Spacer(),
                        ui::Text(moment.footer())
                            .font(Font::system(13, Weight::medium))
                            .foreground(secondary)
                            .lineLimit(1)
                            .truncation(ui::Truncation::middle),
                        ui::when(hasQr, std::move(qr)),
                    })
                    .padding({ .top = hasQr ? 14.0 : 18.0, .trailing = 40 }),
            })
              // The right inset is on each row but the headline, which may use it when a face runs wide.
              .padding({ .top = 38, .leading = 40, .bottom = 32 })
              .frame({ .width = width, .height = height, .alignment = ui::Alignment::topLeading() });

    // The art box runs past the right edge (to x 562); the card's clip cuts it there.
    ui::View artBox
        = art(stageArt(moment.stage))
              .resizable(ui::ContentMode::fit)
              .frame({ .width = 300, .height = 274 })
              .padding({ .top = hasQr ? 226.0 : 236.0, .leading = 262 })
              .frame({ .width = width, .height = height, .alignment = ui::Alignment::topLeading() });

    // Drawn back to front: background, then art, then the text column, so text lies over the art
    // where they meet. With a QR code the art sits 10 points higher (top 226, bottom 500 instead
    // of 236 and 510) to make room for the taller footer row.
    return ui::ZStack(ui::Alignment::topLeading(),
        {
            ui::ShapeView(ui::Shape::rectangle()).fill(background(moment.stage)),
            std::move(artBox),
            std::move(column),
        })
        .foreground(text)
        .frame({ .width = width, .height = height })
        .clipShape(ui::Shape::rectangle());
}

} // namespace nocturo
