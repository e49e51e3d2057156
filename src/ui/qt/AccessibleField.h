#pragma once

class QAccessibleInterface;
class QLineEdit;

namespace nocturo::ui::accessible {

// The interface through which a reader reads and edits a text field of the rendered views.
QAccessibleInterface* fieldAccessible(QLineEdit* edit);

} // namespace nocturo::ui::accessible
