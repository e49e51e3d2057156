/*
 * Makes and drops the Qt widgets behind mounted views, decides when a node may keep its widgets
 * for a new description, and lists Tab stops. create() builds a core widget, wraps it in one
 * BoxWidget per modifier that needs its own layer, and records in `Mounted` the core, the
 * outermost widget and the per-modifier layers. Nodes inside a row left unmade get no widgets
 * until that row is realized. destroy() frees the record and, for a detached node, removes its
 * outer widget by one of several routes.
 */
#include "ui/qt/QtHost.h"

namespace nocturo::ui {

namespace {

// Pre-order, depth-first: a node's own control comes before those inside it, matching reading
// order.
void collectTabStops(const MountNode& node, std::vector<QWidget*>& out)
{
    if (node.hostData) {
        const Mounted& m = mounted(node);
        if (m.core->focusPolicy() & Qt::TabFocus) {
            out.push_back(m.core);
        }
        if (m.deferred) {
            return; // nothing inside an unmade row is made
        }
    }
    for (const auto& child : node.children) {
        collectTabStops(*child, out);
    }
}

} // namespace

std::vector<QWidget*> QtHost::tabStops(const MountNode* node)
{
    std::vector<QWidget*> out;
    if (node) {
        collectTabStops(*node, out);
    }
    return out;
}

bool QtHost::canUpdate(const MountNode& node, const View& fresh)
{
    if (!node.hostData) {
        return true; // inside a row not made yet
    }
    // Layers are built per modifier kind, so a change in kinds or their order forbids updating in
    // place; e.g. [Padding, Background] against [Background, Padding] gives false.
    if (baselineRow(node.view.node()) != baselineRow(fresh.node())) {
        return false; // the row's layout differs
    }
    const auto& shape = mounted(node).shape;
    const auto& modifiers = fresh.node().modifiers;
    if (shape.size() != modifiers.size()) {
        return false;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] != modifiers[i].index()) {
            return false;
        }
    }
    return true;
}

void QtHost::create(MountNode& node)
{
    // A node under an unmade or deferred parent gets its widgets only when that row is built.
    if (node.parent && (!node.parent->hostData || mounted(*node.parent).deferred)) {
        return; // made with the row around it
    }
    if (standIn(node)) {
        return;
    }
    auto* m = new Mounted;
    node.hostData = m;
    m->core = makeCore(node);
    m->shape = modifierShape(node.view.node());
    m->outer = m->core;
    const Node& n = node.view.node();
    // Each modifier gets an entry in `layers`, so layers[i] is what modifier i styles. Padding
    // then Background on a label gives box B1 for both, since Background reuses a box; Background
    // then Padding gives two boxes, B1 and B2.
    for (const Modifier& mod : n.modifiers) {
        if (std::holds_alternative<mod::Padding>(mod) || std::holds_alternative<mod::Frame>(mod)
            || std::holds_alternative<mod::RelativeWidth>(mod) || std::holds_alternative<mod::Offset>(mod)
            || (std::holds_alternative<mod::Background>(mod) && !isBox(m->outer))
            || (std::holds_alternative<mod::Stroke>(mod) && !isBox(m->outer))
            || (std::holds_alternative<mod::Clip>(mod) && !isBox(m->outer))
            || (std::holds_alternative<mod::Shadow>(mod) && !isBox(m->outer))
            || (std::holds_alternative<mod::Scale>(mod) && !isBox(m->outer))) {
            m->outer = new BoxWidget(m->outer);
        }
        m->layers.push_back(m->outer);
    }
    Accessibility::markView(m->core);
    for (QWidget* layer : m->layers) {
        Accessibility::markView(layer);
    }
    if (n.kind == Kind::button || n.kind == Kind::menu || n.kind == Kind::toggle) {
        // A control reads as its name; its label views are not read again.
        Accessibility::setChildren(m->core, Accessibility::Children::leaf);
    }
    // A null old description makes every property apply.
    applyProps(node, nullptr);
}

void QtHost::destroy(MountNode& node, bool detached)
{
    auto* m = static_cast<Mounted*>(node.hostData);
    // A deferred node's widget is only a placeholder, so it is dropped without the other routes.
    if (m && m->deferred) {
        forget(node);
        if (detached) {
            m->outer->hide();
            m->outer->setParent(nullptr);
            m->outer->deleteLater();
        }
        delete m;
        node.hostData = nullptr;
        return;
    }
    // A node that is not detached only loses its record; its widgets are not touched here.
    if (detached && m) {
        if (node.parent && node.parent->view.kind() == Kind::scrollView) {
            static_cast<QScrollArea*>(mounted(*node.parent).core)->takeWidget();
        } else if (keeper.holds(m->outer)) {
            // Hidden once the focus has gone where it belongs.
            if (QWidget* holder = m->outer->parentWidget(); holder && holder->layout()) {
                holder->layout()->removeWidget(m->outer);
            }
            keeper.removeLater(m->outer);
            delete m;
            node.hostData = nullptr;
            return;
        } else if (leaveWithTransition(node, *m)) {
            delete m;
            node.hostData = nullptr;
            return;
        }
        // Hidden and unparented at once so the layout no longer sees it; deletion waits for the
        // event loop.
        m->outer->hide();
        m->outer->setParent(nullptr);
        m->outer->deleteLater();
    }
    delete m;
    node.hostData = nullptr;
}

} // namespace nocturo::ui
