#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QRect>

#include "async/Published.h"
#include "platform/Screens.h"
#include "ui/View.h"

class QObject;
class QWidget;

namespace nocturo::ui {

class HostingView;

// What the screen panels' windows share, whichever way they reach the screen.

// Points as whole pixels.
int whole(double points);
QRect wholeRect(const platform::Rect& frame);
platform::Rect frameOf(const QWidget& window);
// Whether the application's windows go through Xwayland in a Wayland session: the compositor, not X,
// then picks the window a click goes to.
bool xProgramInWaylandSession();
// Whether `area` is exactly one of the screens.
bool coversScreen(const QRect& area);
// Calls `changed` whenever the work area of a screen changes (a desktop's bar taking or giving back its
// space, at any time after the application started), until `context` goes.
void onWorkAreaChange(QObject& context, const std::function<void()>& changed);
// Fills `window` edge to edge with the view of `body` (or puts it at `place`, in window coordinates),
// drawn at once and built again after every change announced by one of `observed`; the window is
// marked for screen readers as the application's.
HostingView* hostPanelView(QWidget& window, std::function<View()> body,
    const std::vector<async::Observable*>& observed, std::optional<QRect> place = std::nullopt);

} // namespace nocturo::ui
