#include "ui/qt/FocusKeeper.h"

#include <algorithm>

#include <QAccessible>
#include <QKeyEvent>

namespace nocturo::ui {

namespace {

constexpr const char* inertProperty = "nocturoInert";

bool within(const QWidget* outer, const QWidget* w)
{
    return outer && w && (outer == w || outer->isAncestorOf(w));
}

int indexOf(const std::vector<QWidget*>& stops, const QWidget* w)
{
    const auto it = std::find(stops.begin(), stops.end(), w);
    return it == stops.end() ? -1 : static_cast<int>(it - stops.begin());
}

void setInert(QWidget* w, bool inert)
{
    if (w->property(inertProperty).toBool() == inert) {
        return;
    }
    w->setProperty(inertProperty, inert);
    w->update();
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.disabled = true;
        QAccessibleStateChangeEvent event(w, changed);
        QAccessible::updateAccessibility(&event);
    }
}

// On a control that keeps the focus while disabled: swallows what would use it (its activation keys,
// clicks, its shortcut) and lets the keys that move on or close through. Once the focus leaves it (not
// merely its window) it is disabled for good.
class InertControl final : public QObject {
public:
    InertControl(QWidget* control, QWidget* disabled)
        : QObject(control)
        , disabled_(disabled)
    {
        control->installEventFilter(this);
        setInert(control, true);
    }

    // Enabled again by a render: nothing to disable later.
    void release()
    {
        auto* control = static_cast<QWidget*>(parent());
        control->removeEventFilter(this);
        setInert(control, false);
        delete this;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            return key != Qt::Key_Tab && key != Qt::Key_Backtab && key != Qt::Key_Escape;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Shortcut:
            return true;
        case QEvent::FocusOut: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && disabled_) {
                auto* control = static_cast<QWidget*>(watched);
                control->removeEventFilter(this);
                setInert(control, false);
                disabled_->setEnabled(false);
                disabled_ = nullptr;
                setParent(nullptr);
                deleteLater();
            }
            return false;
        }
        default:
            return false;
        }
    }

private:
    QPointer<QWidget> disabled_;
};

// The keeper of `control`, if it is kept inert (the class has no meta-object of its own, so
// qobject_cast cannot tell it from any other child).
InertControl* inertOf(const QWidget* control)
{
    for (QObject* child : control->children()) {
        if (auto* inert = dynamic_cast<InertControl*>(child)) {
            return inert;
        }
    }
    return nullptr;
}

} // namespace

bool FocusKeeper::isInert(const QWidget* w)
{
    return w->property(inertProperty).toBool();
}

void FocusKeeper::begin(std::vector<QWidget*> stops)
{
    QWidget* focus = root_->window()->focusWidget();
    active_ = focus && root_->isAncestorOf(focus);
    focus_ = active_ ? focus : nullptr;
    before_.clear();
    for (QWidget* w : stops) {
        before_.push_back({ w, w->accessibleName() });
    }
    disable_.clear();
    remove_.clear();
    if (owed_ && focus_ != owedAnchor_) {
        owed_ = false; // the user moved on
    }
}

bool FocusKeeper::holds(const QWidget* w) const
{
    return active_ && within(w, focus_);
}

void FocusKeeper::disableLater(QWidget* w)
{
    disable_.emplace_back(w);
}

void FocusKeeper::removeLater(QWidget* w)
{
    remove_.emplace_back(w);
}

void FocusKeeper::enabled(QWidget* w)
{
    if (auto* inert = inertOf(w)) {
        inert->release();
    }
    for (auto* inner : w->findChildren<QWidget*>()) {
        if (auto* inert = inertOf(inner)) {
            inert->release();
        }
    }
}

bool FocusKeeper::pending(const QWidget* w) const
{
    const auto holdsIt = [w](const QPointer<QWidget>& p) { return within(p, w); };
    return std::any_of(disable_.begin(), disable_.end(), holdsIt)
        || std::any_of(remove_.begin(), remove_.end(), holdsIt);
}

bool FocusKeeper::usable(const QWidget* w) const
{
    return w && w->isEnabled() && !isInert(w) && !pending(w) && w->isVisibleTo(root_)
        && (w->focusPolicy() & Qt::TabFocus);
}

void FocusKeeper::moveTo(QWidget* w)
{
    if (root_->window()->focusWidget() != w) {
        w->setFocus(Qt::OtherFocusReason);
    }
}

void FocusKeeper::keepInert(QWidget* focus)
{
    const auto it = std::find_if(
        disable_.begin(), disable_.end(), [focus](const QPointer<QWidget>& p) { return within(p, focus); });
    if (it == disable_.end()) {
        return;
    }
    if (!inertOf(focus)) {
        new InertControl(focus, *it);
    }
    disable_.erase(it);
}

void FocusKeeper::end(const std::vector<QWidget*>& stops)
{
    if (active_) {
        active_ = false;
        QWidget* const focus = focus_;
        const bool removed = std::any_of(
            remove_.begin(), remove_.end(), [focus](const QPointer<QWidget>& p) { return within(p, focus); });
        const int now = indexOf(stops, focus);
        std::vector<QWidget*> before;
        for (const auto& [w, name] : before_) {
            before.push_back(w);
        }
        const int was = indexOf(before, focus);
        // Where a control from before stands now: a widget that now shows another control (the views
        // at its place changed) is not the one that was there.
        const auto survivor = [&](std::size_t i) {
            const int at = indexOf(stops, before_[i].first);
            return at >= 0 && before_[i].first->accessibleName() == before_[i].second ? at : -1;
        };
        QWidget* target = nullptr;
        if (now >= 0 && !removed && focus->isVisibleTo(root_)) {
            // Still there: it keeps the focus, disabled but readable while busy.
            keepInert(focus);
            target = focus;
            if (owed_) {
                // A control that comes in where the one that went stood takes the focus after all.
                const int next = owedNext_ ? indexOf(stops, owedNext_) : -1;
                const int hi = next > now ? next : static_cast<int>(stops.size());
                for (int k = now + 1; k < hi; ++k) {
                    if (indexOf(before, stops[static_cast<std::size_t>(k)]) < 0
                        && usable(stops[static_cast<std::size_t>(k)])) {
                        target = stops[static_cast<std::size_t>(k)];
                        owed_ = false;
                        break;
                    }
                }
            }
        } else {
            owed_ = false;
            // The place it stood: after the last control before it that is still there, before the first
            // after it that is.
            int lo = -1;
            for (int i = 0; i < was; ++i) {
                lo = std::max(lo, survivor(static_cast<std::size_t>(i)));
            }
            int hi = static_cast<int>(stops.size());
            for (std::size_t i = static_cast<std::size_t>(was) + 1; was >= 0 && i < before.size(); ++i) {
                if (const int j = survivor(i); j >= 0) {
                    hi = j;
                    break;
                }
            }
            if (hi <= lo) {
                hi = static_cast<int>(stops.size());
            }
            for (int k = lo + 1; k < hi && !target; ++k) {
                if (usable(stops[static_cast<std::size_t>(k)])) {
                    target = stops[static_cast<std::size_t>(k)];
                }
            }
            for (int i = was - 1; i >= 0 && !target; --i) {
                QWidget* back = before[static_cast<std::size_t>(i)];
                if (survivor(static_cast<std::size_t>(i)) >= 0 && usable(back)) {
                    target = back;
                    owed_ = true;
                    owedAnchor_ = back;
                    owedNext_
                        = hi < static_cast<int>(stops.size()) ? stops[static_cast<std::size_t>(hi)] : nullptr;
                }
            }
            // Nothing before it: the first control there is, rather than none.
            for (std::size_t k = 0; k < stops.size() && !target; ++k) {
                if (usable(stops[k])) {
                    target = stops[k];
                }
            }
        }
        if (target) {
            moveTo(target);
        }
    }
    for (const auto& w : disable_) {
        if (w) {
            w->setEnabled(false);
        }
    }
    for (const auto& w : remove_) {
        if (w) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
    }
    disable_.clear();
    remove_.clear();
    before_.clear();
    focus_ = nullptr;
}

} // namespace nocturo::ui
