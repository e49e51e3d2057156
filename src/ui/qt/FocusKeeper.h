#pragma once

#include <utility>
#include <vector>

#include <QPointer>
#include <QWidget>

namespace nocturo::ui {

// Where the keyboard focus goes when a render disables, hides or replaces the focused control. Left to
// Qt it moves along the chain as it stands half-way through the render (to the next control that
// happens to be there, "Quit" included) or is dropped. Here it stays on a control that is still shown
// (a busy button keeps it, disabled but readable), else goes to the control that takes its place, else
// to the nearest control before it in Tab order; never further down, never nowhere.
class FocusKeeper {
public:
    explicit FocusKeeper(QWidget* root)
        : root_(root)
    {
    }

    // Before a render: `stops` are the Tab stops as they stand, in order.
    void begin(std::vector<QWidget*> stops);
    // During a render: whether `w` is or holds the focused control; disabling or removing it then waits
    // for end(), so Qt moves nothing meanwhile.
    bool holds(const QWidget* w) const;
    void disableLater(QWidget* w);
    void removeLater(QWidget* w);
    // A render enables `w` again: a busy control that kept the focus works again.
    void enabled(QWidget* w);
    // After the render: `stops` are the Tab stops now. Puts the focus in place, then disables and
    // removes what waited.
    void end(const std::vector<QWidget*>& stops);

    // A control that keeps the focus while it is disabled: it reads and acts as disabled, and is
    // disabled for good once the focus leaves it.
    static bool isInert(const QWidget* w);

private:
    bool pending(const QWidget* w) const; // waits to be disabled or removed
    bool usable(const QWidget* w) const;
    void moveTo(QWidget* w);
    void keepInert(QWidget* focus);

    QWidget* root_;
    bool active_ = false;
    QPointer<QWidget> focus_;
    std::vector<std::pair<QPointer<QWidget>, QString>> before_; // with the names they had
    std::vector<QPointer<QWidget>> disable_;
    std::vector<QPointer<QWidget>> remove_;
    // A control went with nothing in its place and the focus went back to `owedAnchor_`: a control that
    // comes in at that place on a later render (after a step of loading) still takes it, unless the
    // user moved on.
    QPointer<QWidget> owedAnchor_;
    QPointer<QWidget> owedNext_;
    bool owed_ = false;
};

} // namespace nocturo::ui
