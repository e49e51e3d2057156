/*
 * Helpers shared by the screen panels' windows. They round point frames to whole pixels and turn a
 * widget's geometry back into points, tell whether the application runs through Xwayland, match a
 * rectangle to a screen, follow work-area changes, and build a window's hosted view.
 */
#include "shell/PanelWindow.h"

#include <algorithm>
#include <cmath>

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/linux/Session.h"
#include "ui/qt/Accessibility.h"
#include "ui/qt/HostingView.h"

namespace nocturo::ui {

int whole(double points)
{
    // std::lround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
    return static_cast<int>(std::lround(points));
}

QRect wholeRect(const platform::Rect& frame)
{
    // Each field is rounded on its own, so the far edge can drift: x 0.6 and width 10.4 give x 1
    // and width 10.
    return { whole(frame.x), whole(frame.y), whole(frame.width), whole(frame.height) };
}

platform::Rect frameOf(const QWidget& window)
{
    const QRect g = window.geometry();
    return { double(g.x()), double(g.y()), double(g.width()), double(g.height()) };
}

bool xProgramInWaylandSession()
{
    return QGuiApplication::platformName() == QStringLiteral("xcb")
        && platform::Session::current().waylandServer;
}

bool coversScreen(const QRect& area)
{
    const auto screens = QGuiApplication::screens();
    // Equality is exact, so a rectangle one pixel short of a screen's geometry does not count as
    // covering it.
    return std::any_of(screens.begin(), screens.end(), [&](QScreen* s) { return s->geometry() == area; });
}

void onWorkAreaChange(QObject& context, const std::function<void()>& changed)
{
    // `changed` is copied into each connection, so it outlives the caller's reference. `context`
    // as the receiver ends every connection when it is destroyed.
    const auto follow = [&context, changed](QScreen* screen) {
        QObject::connect(screen, &QScreen::availableGeometryChanged, &context, [changed] { changed(); });
    };
    for (QScreen* screen : QGuiApplication::screens()) {
        follow(screen);
    }
    // Screens added later are followed through the same `follow`, and that connection also ends
    // with `context`.
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, &context, follow);
}

HostingView* hostPanelView(QWidget& window, std::function<View()> body,
    const std::vector<async::Observable*>& observed, std::optional<QRect> place)
{
    Accessibility::markWindow(&window, QGuiApplication::applicationDisplayName());
    auto* view = new HostingView(std::move(body), &window);
    for (async::Observable* model : observed) {
        view->observe(*model);
    }
    if (place) {
        view->setGeometry(*place);
    } else {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
    }
    // The view draws once now, so the window is not first shown empty.
    view->renderNow();
    return view;
}

} // namespace nocturo::ui
