// Writes PNG snapshots of the desktop mascot and the screen effects, so a person can look at them:
//   nocturo-desktop-snapshot <mascot|talking|dusk|vampire|sunrise> <out.png> [stage|none]
// The mascot's panel (480 by 570 points) is drawn over a dark desktop with a day of the stage given
// ("sleepy" by default); an effect is drawn on a 1440 by 900 screen at the height of its timeline.
#include <cstdio>
#include <memory>
#include <string>

#include <QApplication>

#include "desktop/DesktopPip.h"
#include "desktop/EffectView.h"
#include "desktop/PeekingPip.h"
#include "support/DayAtStage.h"
#include "support/FakeAccount.h"
#include "support/FakePlatform.h"
#include "ui/qt/HostingView.h"

namespace {

using namespace nocturo;

// A dusky desktop behind the transparent panels.
ui::View onDesktop(ui::View view)
{
    return ui::ZStack(ui::Alignment::bottomTrailing(),
        { ui::ShapeView(ui::Shape::rectangle()).fill(ui::Color::rgb(0.16, 0.2, 0.26)), std::move(view) });
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(
            stderr, "usage: %s <mascot|talking|dusk|vampire|sunrise> <out.png> [stage|none]\n", argv[0]);
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const std::string face = argv[1];

    test::FakePlatform desktop;
    Feed feed(desktop.services(), nullptr, std::make_unique<test::FakeAccount>(*desktop.executor), false);
    const std::string stage = argc > 3 ? argv[3] : "sleepy";
    if (stage == "none") {
        feed.checked = true;
    } else {
        test::dayAtStage(feed, stage);
    }

    ui::View view;
    DesktopPipModel model;
    PeekingPip::State state;
    EffectModel effect;
    if (face == "mascot" || face == "talking") {
        model.talking = face == "talking";
        view = onDesktop(PeekingPip { feed, model, {}, state, false }.body());
    } else if (const auto chosen = screenEffect(face)) {
        effect.message = DesktopPip::effectMessage(*chosen, feed.activity.get());
        effect.tint = 1;
        effect.pipShown = true;
        effect.bubbleShown = true;
        view = onDesktop(EffectView(*chosen, effect, { 0, 0, 1440, 900 }).body());
    } else {
        std::fprintf(stderr, "unknown face: %s\n", face.c_str());
        return 2;
    }
    const QImage image = ui::HostingView::snapshot(view, 0, 1);
    if (image.isNull() || !image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "could not write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
