#pragma once

class QAbstractButton;
class QWidget;

namespace nocturo::ui {

// Shows which control has the keyboard: a ring in the accent colour, 2 px wide, 1 px off the control's
// outline and following its shape (a pill's capsule, a switch's track, a row's rounded rectangle). Only
// for focus that came from the keyboard (Tab, a shortcut, or a move made for a keyboard user), as
// desktop toolkits do; a click shows none. The ring is drawn over the view around the control, so it
// takes no room in the layout and is never read.
struct FocusRing {
    static void attach(QAbstractButton* control);
    // The focus that `control` is about to get comes from the keyboard (a ring) or not (none), whatever
    // the window's activation tells it.
    static void setFromKeyboard(QWidget* control, bool keyboard);
};

} // namespace nocturo::ui
