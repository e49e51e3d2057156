// Cost of re-rendering a large view tree after one model change: building the body, reconciling it with
// the mounted widgets, and Qt's layout pass (offscreen). A frame is 16.7 ms.
#include <QApplication>

#include <benchmark/benchmark.h>

#include "ui/MenuPill.h"
#include "ui/Palette.h"
#include "ui/qt/HostingView.h"

namespace {

using namespace nocturo;
using namespace nocturo::ui;

struct Model {
    int changed = 0;
    bool flags[500] = {};
    std::string code;
};

View body(Model& m, int rows)
{
    std::vector<View> list;
    list.reserve(static_cast<std::size_t>(rows) + 2);
    list.push_back(Text("Changed " + std::to_string(m.changed)).font(Font::system(20, Weight::semibold)));
    list.push_back(TextField("Invite code", Binding<std::string>::to(m.code)));
    for (int i = 0; i < rows; ++i) {
        list.push_back(HStack({ .spacing = 12 },
            {
                Symbol("bell")
                    .font(Font::system(13, Weight::medium))
                    .foreground(Palette::accent)
                    .frame({ .width = 20 }),
                Text("Row " + std::to_string(i)).font(Font::system(13)),
                Spacer(8),
                Toggle("Row " + std::to_string(i), Binding<bool>::to(m.flags[i % 500]))
                    .controlSize(ControlSize::small),
                MenuPill { "Open", i % 3 == 0, [] {} },
            })
                           .padding(EdgeInsets::horizontal(12))
                           .frame({ .height = 42 })
                           .key("row" + std::to_string(i)));
    }
    return ScrollView(VStack({ .alignment = HAlignment::leading, .spacing = 0 }, std::move(list)))
        .frame({ .width = 340, .height = 640 })
        .foreground(Palette::ink)
        .background(Shape::rectangle(), Palette::paper);
}

// A shown view of the large tree, rendered once and laid out.
struct Mounted {
    explicit Mounted(int rows)
        : view([this, rows] { return body(model, rows); })
    {
        view.renderNow();
        view.show();
        QApplication::processEvents();
    }
    Model model;
    HostingView view;
};

void renderAfterChange(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    Mounted mounted(rows);
    Model& model = mounted.model;
    HostingView& view = mounted.view;
    for (auto _ : state) {
        ++model.changed;
        model.flags[model.changed % 500] = !model.flags[model.changed % 500];
        view.renderNow();
        QApplication::processEvents(); // the layout pass the change asks for
    }
    state.counters["views"] = rows * 9 + 4;
}
BENCHMARK(renderAfterChange)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

// The same without the layout pass: building and reconciling only.
void reconcileAfterChange(benchmark::State& state)
{
    Mounted mounted(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ++mounted.model.changed;
        mounted.view.renderNow();
    }
}
BENCHMARK(reconcileAfterChange)->Arg(500)->Unit(benchmark::kMillisecond);

void buildTreeOnly(benchmark::State& state)
{
    Model model;
    for (auto _ : state) {
        benchmark::DoNotOptimize(body(model, static_cast<int>(state.range(0))));
    }
}
BENCHMARK(buildTreeOnly)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace
