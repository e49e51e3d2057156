#pragma once

#include <QList>

class QAccessibleInterface;
class QWidget;

// The tree a reader walks over the rendered views: which widgets it meets and where, the views marked
// by the renderer (the properties below), layout boxes, drawn clutter and hidden views left out.
namespace nocturo::ui::accessible {

constexpr const char* viewProperty = "nocturoView";
constexpr const char* hiddenProperty = "nocturoA11yHidden";
constexpr const char* leafProperty = "nocturoA11yLeaf";
constexpr const char* windowRoleProperty = "nocturoA11yWindowRole";
constexpr const char* frequentProperty = "nocturoA11yUpdatesFrequently";
constexpr const char* expandedProperty = "nocturoA11yExpanded";
constexpr const char* progressProperty = "nocturoA11yProgress";
constexpr const char* pictureProperty = "nocturoA11yPicture";

bool isHidden(const QWidget* w);
// A picture: an image or movie, or a named view made of nothing but pictures and drawn shapes (the
// scene, the QR code in its frame). Read as one image, its parts not again.
bool isPicture(const QWidget* w);
// The buttons inside a combined element: its texts are read as one, its buttons stay buttons of their
// own (children of the element), so a reader finds and presses each where it is.
QList<QWidget*> innerButtons(const QWidget* w);
// The widgets a reader sees under `w`: child widgets that are not windows, hidden or clutter, with the
// views of a layout-only box in its place.
QList<QWidget*> readableChildren(const QWidget* w);
// The node a reader finds `w` under: its nearest ancestor that is in the tree.
QAccessibleInterface* readableParent(const QWidget* w);
// The widgets under `w` that Tab stops at, in the order they are read.
void collectTabStops(const QWidget* w, QList<QWidget*>& stops);

} // namespace nocturo::ui::accessible
