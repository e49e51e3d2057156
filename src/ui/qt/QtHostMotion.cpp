/*
 * Animates the opacity and scale of mounted views through the shared Animator, and draws both with
 * a MotionEffect that sits on a widget only while it differs from plain. applyMotion combines the
 * node's Scale modifiers and opacity into target values. An inserted view first gets zero opacity
 * and its transition scale, then animates to those targets with the parent's animation.
 * leaveWithTransition runs the reverse on a removed view and hides and deletes its widget once
 * opacity settles. A widget whose one effect slot holds another effect is never given motion:
 * motionLayer then picks the core widget, and withEffect does nothing.
 */
#include "ui/qt/QtHost.h"

namespace nocturo::ui {

// Returns true only when a leave animation was started on the outer widget; false leaves removal
// to the caller, unanimated.
bool QtHost::leaveWithTransition(const MountNode& node, const Mounted& m)
{
    const Node& n = node.view.node();
    // The parent's hostData must exist before mounted(*node.parent) may be read.
    if (n.transition == Transition::none || !node.parent || !node.parent->hostData) {
        return false;
    }
    const Mounted& parent = mounted(*node.parent);
    QWidget* w = m.outer;
    // A parent made this pass, or one changing without an animation, drops the child at once; so
    // does an outer widget holding a non-motion effect, on which withEffect could not draw.
    if (parent.fresh || !parent.active
        || (w->graphicsEffect() && !dynamic_cast<MotionEffect*>(w->graphicsEffect()))) {
        return false;
    }
    // Leaving the layout lets siblings take the space now while the widget keeps painting where it
    // was; raise() keeps it above them.
    if (QWidget* holder = w->parentWidget(); holder && holder->layout()) {
        holder->layout()->removeWidget(w);
    }
    w->raise();
    auto& animator = Animator::shared();
    const QPointF anchor = n.transitionScale ? unitPoint(n.transitionScale->anchor) : QPointF(0.5, 0.5);
    const auto opacity = [w](double v) { withEffect(w, [v](MotionEffect& e) { e.setOpacity(v); }); };
    const auto scale
        = [w, anchor](double v) { withEffect(w, [v, anchor](MotionEffect& e) { e.setScale(v, anchor); }); };
    // A view with no opacity channel yet gets one at its current opacity, without animation, so
    // the fade to zero has a starting value.
    if (!animator.value(w, Animator::Channel::opacity)) {
        animator.set(w, Animator::Channel::opacity, n.opacity, std::nullopt, opacity);
    }
    animator.set(w, Animator::Channel::opacity, 0, parent.active, opacity);
    if (n.transitionScale) {
        if (!animator.value(w, Animator::Channel::scale)) {
            animator.set(w, Animator::Channel::scale, 1, std::nullopt, scale);
        }
        animator.set(w, Animator::Channel::scale, n.transitionScale->factor, parent.active, scale);
    }
    // The guard turns null if the widget is destroyed before the fade settles, so the callback
    // never touches a dead widget.
    const QPointer<QWidget> gone = w;
    animator.whenSettled(w, Animator::Channel::opacity, [gone] {
        if (gone) {
            gone->hide();
            gone->deleteLater();
        }
    });
    return true;
}

// A widget whose outer effect slot is taken by something else (a shadow) gets its motion on the
// core widget; otherwise on the outer one.
QWidget* QtHost::motionLayer(const Mounted& m)
{
    QGraphicsEffect* effect = m.outer->graphicsEffect();
    return effect && !dynamic_cast<MotionEffect*>(effect) ? m.core : m.outer;
}

void QtHost::withEffect(QWidget* w, const std::function<void(MotionEffect&)>& change)
{
    auto* effect = dynamic_cast<MotionEffect*>(w->graphicsEffect());
    if (!effect) {
        if (w->graphicsEffect()) {
            return; // a shadow holds the widget's one effect
        }
        // The effect is created only on the first non-plain change, and the widget owns it.
        effect = new MotionEffect(w);
        w->setGraphicsEffect(effect);
    }
    change(*effect);
    if (effect->identity()) {
        w->setGraphicsEffect(nullptr); // an opaque, unscaled view draws directly, at no cost
    }
    if (auto* box = dynamic_cast<BoxWidget*>(w)) {
        box->effectChanged(); // a scale above one draws past the box
    }
}

void QtHost::applyMotion(MountNode& node, const Node* old)
{
    Mounted& m = mounted(node);
    const Node& n = node.view.node();
    QWidget* w = motionLayer(m);
    double scale = 1;
    QPointF anchor(0.5, 0.5);
    std::size_t scaleAt = 0;
    for (std::size_t i = 0; i < n.modifiers.size(); ++i) {
        if (const auto* s = std::get_if<mod::Scale>(&n.modifiers[i])) {
            scale *= s->factor;
            anchor = unitPoint(s->anchor);
            scaleAt = i;
        }
    }
    auto& animator = Animator::shared();
    // Insertion animates only for a new node under a parent that is mounted, not itself fresh, has
    // a transition and is animating.
    const bool inserting = !old && node.parent && node.parent->hostData && !mounted(*node.parent).fresh
        && n.transition != Transition::none && mounted(*node.parent).active;
    if (inserting) {
        if (n.transitionScale) {
            anchor = unitPoint(n.transitionScale->anchor);
        }
        // Both channels are first set without animation to the start values, so the later set
        // calls below animate from there to the targets.
        animator.set(w, Animator::Channel::opacity, 0, std::nullopt,
            [w](double v) { withEffect(w, [v](MotionEffect& e) { e.setOpacity(v); }); });
        animator.set(w, Animator::Channel::scale, n.transitionScale ? n.transitionScale->factor : 1,
            std::nullopt, [w, anchor](double v) {
                withEffect(w, [v, anchor](MotionEffect& e) { e.setScale(v, anchor); });
            });
    }
    const auto transition = inserting ? mounted(*node.parent).active : std::nullopt;
    // A channel is made only for a value that is not the plain one, so static views cost nothing.
    if (inserting || n.opacity != 1 || animator.value(w, Animator::Channel::opacity)) {
        // An insertion uses the parent's animation; otherwise animationFor chooses with a
        // predicate that accepts only rules whose order exceeds the node's opacityOrder.
        const auto animation = transition
            ? transition
            : animationFor(node, old, [&n](const AnimationRule& r) { return r.order > n.opacityOrder; });
        animator.set(w, Animator::Channel::opacity, n.opacity, animation,
            [w](double v) { withEffect(w, [v](MotionEffect& e) { e.setOpacity(v); }); });
    }
    if (inserting || scale != 1 || animator.value(w, Animator::Channel::scale)) {
        const auto animation = transition
            ? transition
            : animationFor(node, old, [scaleAt](const AnimationRule& r) { return scaleAt < r.scope; });
        animator.set(w, Animator::Channel::scale, scale, animation, [w, anchor](double v) {
            withEffect(w, [v, anchor](MotionEffect& e) { e.setScale(v, anchor); });
        });
    }
}

// Maps an alignment to fractions of width and height: leading/top give 0, trailing/bottom and
// firstTextBaseline give 1, any other value 0.5; e.g. trailing and top give (1, 0).
QPointF QtHost::unitPoint(Alignment a)
{
    const double x = a.horizontal == HAlignment::leading ? 0 : a.horizontal == HAlignment::trailing ? 1 : 0.5;
    const double y = a.vertical == VAlignment::top                                        ? 0
        : a.vertical == VAlignment::bottom || a.vertical == VAlignment::firstTextBaseline ? 1
                                                                                          : 0.5;
    return { x, y };
}

} // namespace nocturo::ui
