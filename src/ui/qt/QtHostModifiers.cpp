/*
 * Applies a node's modifiers and its common settings to its Qt widgets. Each modifier i acts on
 * layers[i], a BoxWidget around the core, and several modifiers in a row can share one box.
 * applyModifiers sets padding, frames, offsets, clips and shadows as it walks them. It gathers
 * backgrounds and strokes per box and gives each box its whole list after that box's last
 * modifier. applyCommon sets what every view has (enabled state, tooltip, accessibility, exit key,
 * context menu) and skips most of it when the previous description matches.
 */
#include "ui/qt/QtHost.h"

namespace nocturo::ui {

void QtHost::applyModifiers(MountNode& node, const Node* old)
{
    Mounted& m = mounted(node);
    const Node& n = node.view.node();
    // Backgrounds and strokes are gathered in modifier order for each box, because a box takes its
    // whole list at once.
    std::vector<std::pair<BoxWidget*, std::vector<BoxWidget::Decoration>>> decorations;
    auto decorate = [&](BoxWidget* box, BoxWidget::Decoration d) {
        // A new group starts whenever the box changes, so a box shared by modifiers in a row gets
        // a single group.
        if (decorations.empty() || decorations.back().first != box) {
            decorations.push_back({ box, {} });
        }
        decorations.back().second.push_back(d);
    };
    for (std::size_t i = 0; i < n.modifiers.size(); ++i) {
        QWidget* layer = m.layers[i];
        auto* box = dynamic_cast<BoxWidget*>(layer);
        std::visit(
            [&](const auto& mod) {
                using M = std::decay_t<decltype(mod)>;
                if constexpr (std::is_same_v<M, mod::Padding>) {
                    // Insets are rounded to whole pixels; for example, a leading inset of 7.5
                    // becomes 8.
                    const QMargins margins(static_cast<int>(std::lround(mod.insets.leading)),
                        static_cast<int>(std::lround(mod.insets.top)),
                        static_cast<int>(std::lround(mod.insets.trailing)),
                        static_cast<int>(std::lround(mod.insets.bottom)));
                    // Set only when it differs, because a new margin makes the layout compute
                    // again.
                    if (box->layout()->contentsMargins() != margins) {
                        box->layout()->setContentsMargins(margins);
                    }
                } else if constexpr (std::is_same_v<M, mod::Frame>) {
                    applyFrame(box, mod.sizing);
                } else if constexpr (std::is_same_v<M, mod::Background>) {
                    decorate(box, { mod.shape, toQColor(mod.fill), std::nullopt });
                } else if constexpr (std::is_same_v<M, mod::Stroke>) {
                    decorate(box, { mod.shape, toQColor(mod.color), mod.width });
                } else if constexpr (std::is_same_v<M, mod::RelativeWidth>) {
                    box->setFraction(mod.fraction, mod.minimum);
                } else if constexpr (std::is_same_v<M, mod::Offset>) {
                    // Only animation rules whose scope reaches past this modifier's index apply;
                    // for example, a rule with scope 2 animates offsets at indices 0 and 1 but not
                    // at index 2.
                    const auto animation
                        = animationFor(node, old, [i](const AnimationRule& r) { return i < r.scope; });
                    auto& animator = Animator::shared();
                    // Each axis animates on its own channel, and each setter keeps the other axis
                    // at its current value.
                    animator.set(box, Animator::Channel::offsetX, mod.x, animation,
                        [box](double x) { box->setOffset(x, box->offset().y()); });
                    animator.set(box, Animator::Channel::offsetY, mod.y, animation,
                        [box](double y) { box->setOffset(box->offset().x(), y); });
                } else if constexpr (std::is_same_v<M, mod::Clip>) {
                    box->setClip(mod.shape);
                } else if constexpr (std::is_same_v<M, mod::Shadow>) {
                    // The shadow is a graphics effect on the layer, made once and updated on later
                    // renders.
                    auto* effect = dynamic_cast<ShadowEffect*>(layer->graphicsEffect());
                    if (!effect) {
                        effect = new ShadowEffect(layer);
                        layer->setGraphicsEffect(effect);
                    }
                    effect->setColor(toQColor(mod.color));
                    // The blur radius is twice the modifier's radius; for example, radius 4 blurs
                    // over 8.
                    effect->setBlurRadius(mod.radius * 2);
                    effect->setOffset(mod.x, mod.y);
                }
            },
            n.modifiers[i]);
    }
    for (std::size_t i = 0; i < m.layers.size(); ++i) {
        auto* box = dynamic_cast<BoxWidget*>(m.layers[i]);
        // Each box is handled once, at the last index that uses it; layers that are not boxes are
        // skipped.
        if (!box || (i + 1 < m.layers.size() && m.layers[i + 1] == box)) {
            continue; // the box's last modifier comes later
        }
        const auto it = std::find_if(
            decorations.begin(), decorations.end(), [box](const auto& d) { return d.first == box; });
        // A box with no background or stroke gets an empty list, which clears any it had before.
        box->setDecorations(it == decorations.end() ? std::vector<BoxWidget::Decoration> {} : it->second);
        bool sizes = false;
        // Checks whether any modifier up to here on this box sets its size; a box with none of
        // them holds to its content.
        for (std::size_t j = 0; j <= i; ++j) {
            sizes = sizes
                || (m.layers[j] == box
                    && (std::holds_alternative<mod::Frame>(n.modifiers[j])
                        || std::holds_alternative<mod::RelativeWidth>(n.modifiers[j])));
        }
        if (!sizes) {
            box->holdContent();
        }
    }
}

void QtHost::applyFrame(BoxWidget* box, const FrameSpec& sizing)
{
    constexpr int most = QWIDGETSIZE_MAX;
    auto px = [](double v) { return static_cast<int>(std::lround(v)); };
    // A missing or infinite bound becomes QWIDGETSIZE_MAX, which leaves the box unbounded; for
    // example, a maxWidth of 250.4 becomes 250.
    auto bounded = [&](const std::optional<double>& v) { return v && !std::isinf(*v) ? px(*v) : most; };
    // A fixed width overrides both bounds; otherwise a missing minimum resets to 0, so a minimum
    // removed since the last render does not linger.
    if (sizing.width) {
        box->setFixedWidth(px(*sizing.width));
    } else {
        box->setMinimumWidth(sizing.minWidth ? px(*sizing.minWidth) : 0);
        box->setMaximumWidth(bounded(sizing.maxWidth));
    }
    if (sizing.height) {
        box->setFixedHeight(px(*sizing.height));
    } else {
        box->setMinimumHeight(sizing.minHeight ? px(*sizing.minHeight) : 0);
        box->setMaximumHeight(bounded(sizing.maxHeight));
    }
    box->setChildAlignment(toQt(sizing.alignment));
}

void QtHost::setName(QWidget* w, const QString& name)
{
    // Set only on change, so no name change is reported for a name that stayed the same.
    if (w->accessibleName() != name) {
        w->setAccessibleName(name);
    }
}

void QtHost::setPolicy(QWidget* w, QSizePolicy::Policy h, QSizePolicy::Policy v)
{
    // The policy's other fields, such as stretch factors, are kept; the two axis policies are
    // replaced only when one of them differs.
    if (w->sizePolicy().horizontalPolicy() != h || w->sizePolicy().verticalPolicy() != v) {
        QSizePolicy p = w->sizePolicy();
        p.setHorizontalPolicy(h);
        p.setVerticalPolicy(v);
        w->setSizePolicy(p);
    }
}

void QtHost::applyCommon(MountNode& node, const Node* old)
{
    Mounted& m = mounted(node);
    const Node& n = node.view.node();
    // The property marks the widget, so a later render adds no second ExitKey.
    if (n.onExitCommand && !m.outer->property("nocturoExitKey").toBool()) {
        m.outer->setProperty("nocturoExitKey", true);
        new ExitKey(m.outer, &node);
    }
    // The menu is hooked up once, while the policy is not yet custom; later renders only change
    // the node's items.
    if (!n.contextMenu.empty() && m.core->contextMenuPolicy() != Qt::CustomContextMenu) {
        m.core->setContextMenuPolicy(Qt::CustomContextMenu);
        Accessibility::openMenuFromKeyboard(m.core);
        const MountNode* self = &node;
        QWidget* core = m.core;
        // The handler keeps a pointer to the node and is tied to core as its context, so the
        // connection ends when the widget is destroyed.
        QObject::connect(core, &QWidget::customContextMenuRequested, core, [self, core](const QPoint& at) {
            // Read the items at click time: the node holds the latest description.
            QMenu menu;
            appMenuLook(menu);
            for (const MenuItem& item : self->view.node().contextMenu) {
                // An item with an empty title stands for a separator.
                if (item.title.empty()) {
                    menu.addSeparator();
                    continue;
                }
                QObject::connect(menu.addAction(toQString(item.title)), &QAction::triggered, &menu,
                    [action = item.action] {
                        // An item without an action still shows, and does nothing when chosen.
                        if (action) {
                            action();
                        }
                    });
            }
            menu.exec(core->mapToGlobal(at));
        });
    }
    // With no old description, as on a first mount, or with any of these fields changed,
    // everything below is set. A combined element always goes on, because its name is joined from
    // its children's texts, which this comparison does not cover.
    if (old && old->disabled == n.disabled && old->tooltip == n.tooltip
        && old->accessibilityLabel == n.accessibilityLabel && old->accessibilityHint == n.accessibilityHint
        && old->accessibilityChildren == n.accessibilityChildren && old->opacity == n.opacity
        && old->accessibilityHidden == n.accessibilityHidden && old->updatesFrequently == n.updatesFrequently
        && old->accessibilityExpanded == n.accessibilityExpanded
        && old->accessibilityProgress == n.accessibilityProgress
        && old->accessibilityImage == n.accessibilityImage
        && n.accessibilityChildren != AccessibilityChildren::combine) {
        return;
    }
    if (!n.disabled) {
        // Enabling tells the keeper first, then turns the widget on only if it was off.
        keeper.enabled(m.outer);
        if (!m.outer->isEnabled()) {
            m.outer->setEnabled(true);
        }
    } else if (m.outer->isEnabled() && keeper.holds(m.outer)) {
        keeper.disableLater(m.outer); // once the focus is in place
    } else if (m.outer->isEnabled() && !FocusKeeper::isInert(m.outer)) {
        m.outer->setEnabled(false);
    }
    const QString tip = toQString(n.tooltip);
    if (m.core->toolTip() != tip) {
        m.core->setToolTip(tip);
    }
    // Accessibility: an explicit label or a combined element names the outermost widget, which is
    // what assistive technologies reach first.
    QWidget* a11y = n.accessibilityChildren == AccessibilityChildren::keep ? m.core : m.outer;
    if (n.accessibilityLabel) {
        setName(a11y, toQString(*n.accessibilityLabel));
    } else if (n.accessibilityChildren == AccessibilityChildren::combine) {
        setName(a11y, joinedTexts(node.view));
    }
    // The hint is the whole description: none when the view has none (also after it had one), nor
    // where the expanded state already says it ("Expand", "Collapse").
    const QString hint
        = n.accessibilityHint && !n.accessibilityExpanded ? toQString(*n.accessibilityHint) : QString();
    if (a11y->accessibleDescription() != hint) {
        a11y->setAccessibleDescription(hint);
    }
    // Any setting other than keep makes the element a leaf for assistive technologies.
    if (n.accessibilityChildren != AccessibilityChildren::keep) {
        Accessibility::setChildren(a11y, Accessibility::Children::leaf);
    }
    Accessibility::setUpdatesFrequently(a11y, n.updatesFrequently);
    Accessibility::setExpanded(a11y, n.accessibilityExpanded);
    Accessibility::setProgress(a11y, n.accessibilityProgress);
    Accessibility::setPicture(a11y, n.accessibilityImage);
    // Hiding goes on the outer widget, so every modifier layer is hidden with the view.
    Accessibility::setHidden(m.outer, n.accessibilityHidden);
    // An empty view is hidden on every render; arrange does not show empty children either.
    if (n.kind == Kind::empty) {
        m.outer->hide();
    }
}

} // namespace nocturo::ui
