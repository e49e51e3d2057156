/*
 * Builds the desktop mascot panel's views from the feed's desktop stage and the controller's
 * model. body() stacks the bubble column, shown only while talking, above pip(), which wraps art()
 * in a button with a context menu. art() plays a looping movie when movie() finds one for the
 * stage and shows a breathing still otherwise, and both are moved down by rise(). message() picks
 * the bubble's words from the day's activity and the feed's stage, and bubbles() sets them above
 * the reply buttons. The shared State's breathing flag is switched on when the mascot first
 * appears, and controls only invoke the Actions callbacks.
 */
#include "desktop/PeekingPip.h"

#include "desktop/Art.h"
#include "ui/Format.h"
#include "ui/Palette.h"

namespace nocturo {

using ui::Color;
using ui::FrameSpec;
using ui::View;

namespace {

// Points taken off the downward offset while the pointer is over the mascot or the bubbles are
// open.
constexpr double lift = 21;
// Points the still sinks while breathing; its frame is made this much taller than stillHeight so
// the sunk picture stays inside it.
constexpr int breath = 6;

} // namespace

// Starts from 30 points for pet and unknown, and uses a per-stage value that depends on whether a
// movie is shown. For example, vampire with a movie and lifted gives -47 - 21 = -68, sleepy as a
// still and not lifted gives 60, and pet lifted gives 30 - 21 = 9.
double PeekingPip::rise(Stage stage, bool withMovie, bool lifted)
{
    double value = 30;
    switch (stage) {
    case Stage::vampire:
        value = withMovie ? -47 : 9;
        break;
    case Stage::sleepy:
        value = withMovie ? 0 : 60;
        break;
    case Stage::pet:
    case Stage::unknown:
        break;
    }
    return lifted ? value - lift : value;
}

std::optional<std::string> PeekingPip::movie() const
{
    // Uses the desktop stage, the same one art() and rise() use, so the movie, the offset and the
    // picture all agree.
    const Stage stage = feed.desktopStage();
    switch (stage) {
    case Stage::sleepy:
    case Stage::vampire:
        return Art::movie(stageArt(stage));
    case Stage::pet:
    case Stage::unknown:
        break;
    }
    return std::nullopt;
}

double PeekingPip::rise() const
{
    // Passes whether movie() finds a movie, so the offset is the one for the art that art()
    // actually draws.
    return rise(feed.desktopStage(), movie().has_value(), model.hovering || model.talking);
}

View PeekingPip::art() const
{
    // A movie takes precedence; the breathing still is used only when movie() gives nothing.
    if (const auto url = movie()) {
        // Under Reduce Motion it stands still on one frame.
        return ui::LoopingMovie(*url, !reduceMotion)
            .frame(FrameSpec { .width = artWidth, .height = movieHeight })
            .offset(0, rise());
    }
    // Breathing: sinks and rises again, 2.6 s each way, without end. Still under Reduce Motion.
    return ui::BreathingImage(
        Art::image(stageArt(feed.desktopStage())), breath, ui::Animation::easeInOut(2.6), state.breathing)
        .frame(FrameSpec { .width = artWidth, .height = stillHeight + breath })
        .offset(0, rise());
}

View PeekingPip::pip() const
{
    const bool talking = model.talking;
    std::vector<ui::MenuItem> menu {
        { "talk", talking ? "Close Nocturo's bubbles" : "Talk to Nocturo", actions.toggle },
        { "dashboard", "Open my dashboard", actions.dashboard },
        { "nap", "Nap for an hour", actions.nap },
        { "hide", "Hide Nocturo from the desktop", actions.hide },
        { "divider", "", nullptr },
        { "quit", "Quit Nocturo", actions.quit },
    };
    // Frames the taller art to peekHeight, aligned to the top, and clips it. As a result only the
    // top 285 points of the picture show, which is the strip that peeks up.
    View label
        = art()
              .frame(FrameSpec { .width = artWidth, .height = peekHeight, .alignment = ui::Alignment::top() })
              .clipShape(ui::Shape::rectangle());
    // Captures the State's flag by reference and reduceMotion by value. The flag belongs to the
    // State object the struct refers to, not to this temporary view.
    auto& breathing = state.breathing;
    const bool still = reduceMotion;
    return ui::Button(std::move(label), actions.toggle)
        .contentShapeFull()
        .contextMenu(std::move(menu))
        // Hovering lifts it with a spring; a change of stage eases over 0.6 s.
        .animation(ui::Animation::spring(0.35, 0.7), model.hovering ? "hovering" : "away")
        .animation(ui::Animation::easeInOut(0.6), std::string(stageName(feed.desktopStage())))
        .accessibilityLabel(accessibilityText)
        .accessibilityHint(talking ? accessibilityHintTalking : accessibilityHintQuiet)
        .onAppear([&breathing, still] {
            // Sets the flag only once and never under Reduce Motion, so in that case the still
            // keeps standing still.
            if (!still && !breathing.get()) {
                breathing = true;
            }
        });
}

std::string PeekingPip::message() const
{
    // Without the day's activity, the text depends only on the source: a synced source is told the
    // account can't be reached, and any other source is asked to sign in.
    const auto& day = feed.activity.get();
    if (!day) {
        return feed.source.get() == Feed::Source::synced
            ? "zzz\u2026 I can't reach your Nocturo account right now. I'll keep trying."
            : "zzz\u2026 Sign in from the moon in your tray so I can see your day.";
    }
    const std::string duration = Format::duration(day->minutes);
    // The wording follows feed.pip(), not the desktopStage() that chooses the art. Pet and unknown
    // share the friendly default below.
    switch (feed.pip()) {
    case Stage::vampire:
        return duration + " with AI today. My fangs are out. Log off and I'll shrink them back.";
    case Stage::sleepy:
        return "*yawn* " + duration + " today. Good moment to land it and commit.";
    case Stage::pet:
    case Stage::unknown:
        break;
    }
    return "Hi! " + duration + " with AI today. You're doing great. Keep it human.";
}

// Static: the bubble depends only on its text. Its shape is used twice, once for the fill and once
// for the hairline border.
View PeekingPip::speech(const std::string& text)
{
    // The corner nearest the mascot is the sharp one.
    const auto shape = ui::Shape::unevenRoundedRectangle(18, 18, 6, 18);
    // Said once as it appears (after Talk, or a new message), without taking the focus.
    return ui::Text(text)
        .font(ui::Font::system(13, ui::Weight::medium))
        .foreground(Palette::ink)
        .wrapping()
        .accessibilityUpdatesFrequently()
        .frame(FrameSpec { .maxWidth = 236, .alignment = ui::Alignment::leading() })
        .padding(ui::EdgeInsets { 11, 14, 11, 14 })
        .background(shape, Palette::surface)
        .strokeBorder(shape, Palette::hairline, 1)
        .shadow(Color::black(0.14), 10, 0, 4)
        .padding(ui::EdgeInsets { 0, 0, 4, 0 });
}

// An optional symbol comes before the title in the row. When prominent, the button uses the accent
// fill with on-accent text and a clear border; otherwise it uses the surface fill with an
// ink-coloured hairline.
View PeekingPip::reply(
    const std::string& title, std::optional<std::string> symbol, bool prominent, std::function<void()> action)
{
    std::vector<View> row;
    if (symbol) {
        row.push_back(ui::Symbol(*symbol).font(ui::Font::system(11, ui::Weight::semibold)));
    }
    row.push_back(ui::Text(title).font(ui::Font::system(12.5, ui::Weight::semibold)));
    const auto capsule = ui::Shape::capsule();
    View label = ui::HStack({ ui::VAlignment::center, 7 }, std::move(row))
                     .foreground(prominent ? Palette::onAccent : Palette::ink)
                     .padding(ui::EdgeInsets::horizontal(14))
                     .frame(FrameSpec { .height = 32 })
                     .background(capsule, prominent ? Palette::accent : Palette::surface)
                     .strokeBorder(capsule, prominent ? Color::clear() : Palette::hairline, 1)
                     .shadow(Color::black(0.10), 6, 0, 3);
    return ui::Button(std::move(label), std::move(action)).contentShapeFull();
}

View PeekingPip::quitLink() const
{
    const auto capsule = ui::Shape::capsule();
    View label = ui::Text("Quit Nocturo")
                     .font(ui::Font::system(11.5, ui::Weight::medium))
                     .underline()
                     .foreground(Palette::muted)
                     .padding(ui::EdgeInsets { 6, 10, 6, 10 })
                     .background(capsule, Palette::surface.withOpacity(0.92));
    return ui::Button(std::move(label), actions.quit)
        .contentShapeFull()
        .help("Quits Nocturo. Open it again from your applications menu.");
}

View PeekingPip::bubbles() const
{
    // The replies stack to the right under the speech bubble. The share reply appears only when
    // the day's activity is known, which matches the case where message() talks about the day.
    return ui::VStack({ ui::HAlignment::trailing, 7 },
        {
            speech(message()),
            ui::when(feed.activity.get().has_value(),
                reply("Share my day", "square.and.arrow.up", true, actions.share)),
            reply("Open my dashboard", "macwindow", false, actions.dashboard),
            reply("Nap for an hour", "moon.zzz", false, actions.nap),
            reply("Bye, Nocturo", std::nullopt, false, actions.bye)
                .help("Nocturo goes away until it has something new to say."),
            quitLink(),
        });
}

// A clear full-panel button sits behind the column while talking, so clicks outside the controls
// close the bubbles. When talkingMotion is present, the whole stack animates with it.
View PeekingPip::body() const
{
    const bool talking = model.talking;
    // The column is framed to the whole panel and aligned to the bottom-right corner, which keeps
    // the mascot anchored there while the bubbles come and go above it.
    View column = ui::VStack({ ui::HAlignment::trailing, 10 },
        {
            ui::Spacer(0),
            ui::when(talking,
                bubbles()
                    .padding(ui::EdgeInsets { 0, 0, 0, 40 })
                    .transition(ui::Transition::opacity)
                    .transitionScale(0.6, ui::Alignment::bottomTrailing())),
            pip(),
        })
                      .frame(FrameSpec {
                          .width = width, .height = height, .alignment = ui::Alignment::bottomTrailing() });
    // While talking, a click anywhere else on the panel closes the bubbles.
    View backdrop = ui::when(talking,
        ui::Button(ui::ShapeView(ui::Shape::rectangle()).fill(Color::clear()), actions.close)
            .contentShapeFull()
            .frame(FrameSpec { .width = width, .height = height })
            .accessibilityLabel("Close Nocturo's bubbles"));
    // Escape closes the bubbles, from wherever the keyboard is in the panel.
    View stack = ui::ZStack(ui::Alignment::bottomTrailing(), { std::move(backdrop), std::move(column) })
                     .onExitCommand(talking ? actions.close : ui::Action {});
    // The controller's spring moves everything that opening or closing the bubbles changes.
    return model.talkingMotion
        ? std::move(stack).animation(*model.talkingMotion, talking ? "talking" : "quiet")
        : stack;
}

} // namespace nocturo
