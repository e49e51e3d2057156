// Writes PNG snapshots of views so a person can look at them without running the application:
//   nocturo-snapshot <view> <out.png> [width]
// Views: "sample" (a popover-like page with the shared look).
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include <QApplication>

#include "ui/Brand.h"
#include "ui/Format.h"
#include "ui/MenuPill.h"
#include "ui/Palette.h"
#include "ui/qt/HostingView.h"

namespace {

using namespace nocturo;
using namespace nocturo::ui;

// Builds one list row of fixed height 42: the icon sits in a 20-wide column, then 12 of spacing,
// the title, at least 8 of spacer and the trailing view, with 12 of padding on both sides.
View row(const std::string& icon, const std::string& title, View trailing)
{
    return HStack({ .alignment = VAlignment::center, .spacing = 12 },
        {
            Symbol(icon)
                .font(Font::system(13, Weight::medium))
                .foreground(Palette::accent)
                .frame({ .width = 20 }),
            Text(title).font(Font::system(13)),
            Spacer(8),
            std::move(trailing),
        })
        .padding(EdgeInsets::horizontal(12))
        .frame({ .height = 42 });
}

View sample()
{
    // Static, so the variable bound by the toggle below still exists after sample() returns and
    // the built view is used.
    static bool pip = true;
    // The 44 of inset equals a row's 12 of padding, plus its 20-wide icon, plus its 12 of spacing,
    // so the hairline starts where the row titles start.
    auto divider = [] {
        return ShapeView(Shape::rectangle())
            .fill(Palette::hairline)
            .frame({ .height = 1 })
            .padding({ 0, 44, 0, 0 });
    };
    // The page shows several states in one picture so each can be checked by eye: a bar filled to
    // 0.75, an enabled pill, a disabled pill at half opacity, an error line and a toggle row. The
    // last-seen time is five minutes before now, so its text stays the same from run to run. The
    // page is 340 wide and dark.
    return VStack({ .alignment = HAlignment::leading, .spacing = 16 },
        {
            HStack({ .alignment = VAlignment::center },
                {
                    Brand::logo(true, 17),
                    Spacer(),
                    HStack({ .spacing = 6 },
                        {
                            ShapeView(Shape::circle())
                                .fill(Palette::accent)
                                .frame({ .width = 7, .height = 7 }),
                            Text("Synced").font(Font::system(11, Weight::medium)).foreground(Palette::muted),
                        }),
                }),
            Text("A good day to ship.")
                .font(Font::system(20, Weight::semibold, Design::rounded))
                .tracking(-0.3),
            HStack({ .alignment = VAlignment::firstTextBaseline, .spacing = 6 },
                {
                    Text(Format::duration(90)).font(Font::system(30, Weight::bold, Design::rounded)),
                    Text("of " + Format::duration(120))
                        .font(Font::system(13, Weight::medium))
                        .foreground(Palette::muted),
                    Spacer(),
                }),
            ZStack(Alignment::leading(),
                {
                    ShapeView(Shape::capsule()).fill(Palette::hairline).frame({ .height = 6 }),
                    ShapeView(Shape::capsule())
                        .fill(Palette::mood(Stage::sleepy))
                        .frame({ .height = 6 })
                        .relativeWidth(0.75, 6),
                }),
            HStack({ .spacing = 8 },
                {
                    MenuPill { "Later", false, [] {} },
                    MenuPill { "Sign in", true, [] {} },
                    MenuPill { "Asking…", true, [] {} }.body().disabled().opacity(0.5),
                }),
            Text("Claude Code, Codex, Gemini · last seen "
                + Format::lastSeen(std::chrono::system_clock::now() - std::chrono::minutes(5),
                    std::chrono::system_clock::now()))
                .font(Font::system(11.5))
                .foreground(Palette::muted)
                .wrapping(),
            Text("The service is unavailable right now.")
                .font(Font::system(11.5, Weight::medium))
                .foreground(Palette::danger),
            VStack({ .spacing = 0 },
                {
                    row("sparkles", "Nocturo peeks when you overdo it",
                        Toggle("Nocturo peeks when you overdo it", Binding<bool>::to(pip))
                            .controlSize(ControlSize::small)
                            .tint(Palette::accent)),
                    divider(),
                    row("macwindow", "Open dashboard",
                        Symbol("arrow.up.right")
                            .font(Font::system(11, Weight::semibold))
                            .foreground(Palette::muted)),
                })
                .background(Shape::roundedRectangle(14), Palette::card)
                .strokeBorder(Shape::roundedRectangle(14), Palette::hairline),
            HStack({},
                {
                    Text("Synced from your IDEs.").font(Font::system(10.5)).foreground(Palette::muted),
                    Spacer(),
                    Button(Label("Quit Nocturo", "power"), [] {}).font(Font::system(11.5, Weight::semibold)),
                }),
        })
        .padding({ 16, 18, 14, 18 })
        .frame({ .width = 340, .alignment = Alignment::leading() })
        .foreground(Palette::ink)
        .background(Shape::rectangle(), Palette::paper)
        .darkScheme();
}

} // namespace

// Builds the named view, renders it and writes it as PNG. It exits with 0 on success, 2 on a usage
// error or unknown view, and 1 when the file cannot be written.
int main(int argc, char** argv)
{
    // Both the view name and the output path are required; the width is optional.
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <view> <out.png> [width]\n", argv[0]);
        return 2;
    }
    // Falls back to the offscreen platform so no display is needed, but a platform the caller set
    // is kept. This must run before QApplication is constructed, because that is when the platform
    // is chosen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // Maps each accepted view name to its builder; a new view only needs an entry here.
    const std::map<std::string, View (*)()> views = { { "sample", &sample } };
    const auto it = views.find(argv[1]);
    if (it == views.end()) {
        std::fprintf(stderr, "unknown view: %s\n", argv[1]);
        return 2;
    }
    // std::atoi yields 0 both when the width is omitted and when it is not a number.
    const int width = argc > 3 ? std::atoi(argv[3]) : 0;
    const QImage image = HostingView::snapshot(it->second(), width);
    // fromLocal8Bit decodes the path the way the shell passed it, so non-ASCII file names survive.
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "could not write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
