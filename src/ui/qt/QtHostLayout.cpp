/*
 * Lays out a mounted node's children inside its Qt widgets, then works out size policies for the
 * node and for the layers its modifiers wrap it in. arrange picks the layout by the node's kind:
 * box layouts go through arrangeStack, a zstack uses a grid, and buttons, menus and scroll areas
 * host one child. arrange always ends in propagate. Each step compares against the widget's
 * current state and sets only what differs, so a render that changes nothing starts no new layout
 * pass.
 */
#include "ui/qt/QtHost.h"

namespace nocturo::ui {

void QtHost::arrange(MountNode& node)
{
    if (!node.hostData || mounted(node).deferred) {
        return;
    }
    Mounted& m = mounted(node);
    const Node& n = node.view.node();
    // Children are placed by their outermost widget, so their modifier layers move with them.
    std::vector<QWidget*> kids;
    for (auto& c : node.children) {
        kids.push_back(mounted(*c).outer);
    }
    switch (n.kind) {
    case Kind::vstack:
    case Kind::hstack:
        arrangeStack(node, kids);
        break;
    case Kind::zstack: {
        // All children share one grid cell, so they lie on top of each other, each placed in the
        // cell by its own alignment.
        auto* grid = static_cast<QGridLayout*>(m.core->layout());
        bool added = false;
        for (std::size_t i = 0; i < kids.size(); ++i) {
            QWidget* k = kids[i];
            if (grid->indexOf(k) < 0) {
                AlignedItem::add(grid, k);
                added = true;
                // Shown now, not on a later turn, so the focus can go to it within this render.
                if (k->isHidden() && node.children[i]->view.kind() != Kind::empty) {
                    k->show();
                }
            }
            // Setting an alignment lays the whole window out again, even an unchanged one.
            const Qt::Alignment a = placement(k, toQt(n.alignment));
            if (grid->itemAt(grid->indexOf(k))->alignment() != a) {
                grid->setAlignment(k, a);
            }
        }
        // Later children lie above earlier ones.
        for (QWidget* k : kids) {
            // Raising happens only when a child joined; then every child is raised in order, so a
            // new child in the middle still ends below those after it.
            if (added) {
                k->raise();
            }
        }
        break;
    }
    case Kind::button:
    case Kind::menu:
        // Only the first child is hosted; it is added once and later renders leave it in place.
        if (!kids.empty() && m.core->layout()->indexOf(kids.front()) < 0) {
            m.core->layout()->addWidget(kids.front());
        }
        if (n.kind == Kind::menu && !kids.empty()) {
            // Clicks pass through the menu's label to the menu widget underneath.
            kids.front()->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        break;
    case Kind::scrollView: {
        auto* area = static_cast<QScrollArea*>(m.core);
        if (!kids.empty() && area->widget() != kids.front()) {
            // takeWidget releases the old content without deleting it, so the widget stays with
            // its own node.
            area->takeWidget();
            area->setWidget(kids.front());
            kids.front()->setAutoFillBackground(false);
        }
        break;
    }
    default:
        break;
    }
    propagate(node);
}

void QtHost::propagate(MountNode& node)
{
    Mounted& m = mounted(node);
    const Node& n = node.view.node();
    // Each widget's policy is worked out whole and set once: setting one that a later modifier changes
    // back (a fixed size over a stack's own) would lay the window out again at every render.
    QSizePolicy policy = m.core->sizePolicy();
    // Containers take their policy from their children: an axis expands when any non-empty child
    // expands on it, and is Preferred otherwise. For example, a vstack whose one child expands
    // only vertically gets Preferred across and Expanding down.
    if (n.kind == Kind::vstack || n.kind == Kind::hstack || n.kind == Kind::zstack || n.kind == Kind::button
        || n.kind == Kind::menu) {
        bool h = false;
        bool v = false;
        for (const auto& c : node.children) {
            // Empty children are kept hidden, so they must not make the container grow.
            if (c->view.kind() == Kind::empty) {
                continue;
            }
            QWidget* k = mounted(*c).outer;
            h = h || expands(k, Qt::Horizontal);
            v = v || expands(k, Qt::Vertical);
        }
        policy.setHorizontalPolicy(h ? QSizePolicy::Expanding : QSizePolicy::Preferred);
        policy.setVerticalPolicy(v ? QSizePolicy::Expanding : QSizePolicy::Preferred);
    }
    const auto settle = [](QWidget* w, const QSizePolicy& p) {
        if (w->sizePolicy() != p) {
            w->setSizePolicy(p);
        }
    };
    QWidget* inner = m.core;
    // layers[i] is the widget that modifier i acts on, and several modifiers in a row can share
    // one. When a new layer starts, the widget inside it takes the policy built so far, and the
    // new layer starts from that policy with its modifier's changes on top. For example, a stack
    // with an expanding child inside a 100-wide frame keeps Expanding, and the frame's layer
    // becomes Fixed horizontally.
    for (std::size_t i = 0; i < n.modifiers.size(); ++i) {
        QWidget* layer = m.layers[i];
        if (layer != inner) {
            settle(inner, policy);
            if (std::holds_alternative<mod::RelativeWidth>(n.modifiers[i])) {
                policy.setHorizontalPolicy(QSizePolicy::Expanding);
            }
            if (const auto* f = std::get_if<mod::Frame>(&n.modifiers[i])) {
                if (f->sizing.width) {
                    policy.setHorizontalPolicy(QSizePolicy::Fixed);
                } else if (f->sizing.maxWidth && std::isinf(*f->sizing.maxWidth)) {
                    policy.setHorizontalPolicy(QSizePolicy::Expanding);
                }
                if (f->sizing.height) {
                    policy.setVerticalPolicy(QSizePolicy::Fixed);
                } else if (f->sizing.maxHeight && std::isinf(*f->sizing.maxHeight)) {
                    policy.setVerticalPolicy(QSizePolicy::Expanding);
                }
            }
            static_cast<BoxWidget*>(layer)->refreshAlignment();
            inner = layer;
        }
        // FixedSize changes the current layer's policy whether or not this modifier opened the
        // layer.
        if (const auto* fixed = std::get_if<mod::FixedSize>(&n.modifiers[i])) {
            if (fixed->horizontal) {
                policy.setHorizontalPolicy(QSizePolicy::Fixed);
            }
            if (fixed->vertical) {
                policy.setVerticalPolicy(QSizePolicy::Fixed);
            }
        }
    }
    // The outermost layer gets the final policy, or the core when no modifier made a layer.
    settle(inner, policy);
}

Qt::Alignment QtHost::stackPlacement(const Node& stack, const QWidget* child)
{
    // A baseline row's views start at its top; the row moves each down to the line.
    if (stack.kind == Kind::vstack) {
        // A vstack aligns its children only across, horizontally, and an hstack only vertically;
        // the masks drop the axis the box itself orders.
        return placement(child, toQt(stack.hAlignment)) & Qt::AlignHorizontal_Mask;
    }
    return placement(child, baselineRow(stack) ? Qt::AlignTop : toQt(stack.vAlignment))
        & Qt::AlignVertical_Mask;
}

void QtHost::arrangeStack(MountNode& node, const std::vector<QWidget*>& kids)
{
    const Node& n = node.view.node();
    auto* box = static_cast<QBoxLayout*>(mounted(node).core->layout());
    const Qt::Orientation axis = n.kind == Kind::vstack ? Qt::Vertical : Qt::Horizontal;
    const Qt::Orientation cross = axis == Qt::Vertical ? Qt::Horizontal : Qt::Vertical;

    for (std::size_t i = 0; i < kids.size(); ++i) {
        const Node& child = node.children[i]->view.node();
        // Spacers stretch along the stack, ignore their size hint across it, and keep a minimum of
        // minLength rounded to whole pixels, or defaultSpacerLength when unset.
        if (child.kind == Kind::spacer) {
            QWidget* s = mounted(*node.children[i]).core;
            const int min = static_cast<int>(std::lround(child.minLength.value_or(defaultSpacerLength)));
            setPolicyAxis(s, axis, QSizePolicy::Expanding);
            setPolicyAxis(s, cross, QSizePolicy::Ignored);
            if (axis == Qt::Horizontal) {
                s->setMinimumSize(min, 0);
            } else {
                s->setMinimumSize(0, min);
            }
        }
    }
    // Re-add only when the order changed, so an unchanged stack costs nothing.
    bool same = box->count() == static_cast<int>(kids.size());
    for (int i = 0; same && i < box->count(); ++i) {
        same = box->itemAt(i)->widget() == kids[static_cast<std::size_t>(i)];
    }
    if (!same) {
        // Marks that widget order changed, so tab stops need ordering again; orderTabStops clears
        // the flag.
        reordered = true;
        while (box->count() > 0) {
            // takeAt hands back the layout item, not the widget: deleting the item leaves the
            // widget, which is added again below.
            delete box->takeAt(0);
        }
        // A baseline row adds its own items; other boxes wrap each child in an AlignedItem.
        auto* row = dynamic_cast<BaselineRow*>(box);
        for (QWidget* k : kids) {
            if (row) {
                row->add(k);
            } else {
                AlignedItem::add(box, k);
            }
        }
    }
    for (std::size_t i = 0; i < kids.size(); ++i) {
        QWidget* k = kids[i];
        const Qt::Alignment a = stackPlacement(n, k);
        // Compared first, because setting an alignment lays the window out again.
        if (box->itemAt(static_cast<int>(i))->alignment() != a) {
            box->setAlignment(k, a);
        }
        // Empty views stay hidden; any other child that is hidden is shown here.
        if (k->isHidden() && node.children[i]->view.kind() != Kind::empty) {
            k->show();
        }
    }
}

} // namespace nocturo::ui
