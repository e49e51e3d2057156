/*
 * Keeps a tree of mounted nodes in step with successive view trees, telling an optional host to
 * create, update, arrange and destroy. render mounts the first tree and reconciles later ones in
 * place; it remounts everything when the root's kind or key changes or the host refuses.
 * Reconciling skips unchanged descriptions and matches children by key or position. It takes down
 * leaving children, then updates or mounts the rest in the new order.
 */
#include "ui/Reconciler.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace nocturo::ui {

namespace {

// Kind and key decide whether an old view may be updated into a new one; two unkeyed views of one
// kind always match.
bool sameIdentity(const View& a, const View& b)
{
    return a.kind() == b.kind() && a.node().key == b.node().key;
}

} // namespace

Reconciler::Reconciler(Host* host)
    : host_(host)
{
}

Reconciler::~Reconciler()
{
    unmount();
}

// For each fresh child, gives the index of the old child it updates, or -1 to mount anew. A keyed
// child takes the first unused old child with its key and kind wherever it sits; an unkeyed one
// only the old child at its index. Keyed old [a, b] and fresh [b, c] give [1, -1].
std::vector<int> Reconciler::matchChildren(const std::vector<View>& old, const std::vector<View>& fresh)
{
    std::vector<int> result(fresh.size(), -1);
    std::vector<bool> used(old.size(), false);
    // Keyed children may move; find them by key (long lists are keyed, so no quadratic search).
    std::unordered_multimap<std::string_view, std::size_t> byKey;
    const bool keyed
        = std::any_of(fresh.begin(), fresh.end(), [](const View& v) { return !v.node().key.empty(); });
    for (std::size_t j = 0; keyed && j < old.size(); ++j) {
        if (!old[j].node().key.empty()) {
            byKey.emplace(old[j].node().key, j);
        }
    }
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        const View& f = fresh[i];
        if (!f.node().key.empty()) {
            auto [first, last] = byKey.equal_range(f.node().key);
            for (auto it = first; it != last; ++it) {
                if (!used[it->second] && sameIdentity(old[it->second], f)) {
                    result[i] = static_cast<int>(it->second);
                    used[it->second] = true;
                    break;
                }
            }
        } else if (i < old.size() && !used[i] && sameIdentity(old[i], f)) {
            result[i] = static_cast<int>(i);
            used[i] = true;
        }
    }
    return result;
}

void Reconciler::render(View root)
{
    if (!root_) {
        root_ = mount(root, nullptr);
        return;
    }
    // When the root cannot be kept, the old tree is taken down before the new one is built.
    if (!sameIdentity(root_->view, root) || (host_ && !host_->canUpdate(*root_, root))) {
        unmount();
        root_ = mount(root, nullptr);
        return;
    }
    reconcile(*root_, root, false);
}

void Reconciler::unmount()
{
    if (root_) {
        takeDown(*root_, true);
        root_.reset();
    }
}

std::unique_ptr<MountNode> Reconciler::mount(const View& view, MountNode* parent)
{
    auto node = std::make_unique<MountNode>();
    node->view = view;
    node->parent = parent;
    if (host_) {
        host_->create(*node);
    }
    // Children mount before the parent is arranged and before its on-appear, so a parent's
    // on-appear runs after its children's.
    for (const View& child : view.children()) {
        node->children.push_back(mount(child, node.get()));
    }
    if (host_) {
        host_->arrange(*node);
    }
    const Node& n = view.node();
    if (n.onAppear) {
        n.onAppear();
    }
    if (n.task) {
        node->task = async::spawn(n.task());
    }
    return node;
}

void Reconciler::reconcile(MountNode& node, const View& fresh, bool inheritedChanged)
{
    // An ancestor's changed environment forces a visit even to an unchanged description, since
    // what it hands down may alter this node.
    if (!inheritedChanged && node.view.sameAs(fresh)) {
        return; // built from unchanged inputs: nothing inside it changed
    }
    View old = node.view;
    node.view = fresh;
    if (host_) {
        host_->update(node, old);
    }
    if (old.children().empty() && fresh.children().empty()) {
        return; // a leaf: nothing to match or arrange
    }
    // Once an environment difference is found, it passes to every descendant, so memoised subtrees
    // below are still updated.
    const bool handedDown = inheritedChanged || !old.node().sameEnvironment(fresh.node());
    const std::vector<int> matches = matchChildren(old.children(), fresh.children());
    std::vector<std::unique_ptr<MountNode>> previous = std::move(node.children);
    node.children.clear();
    std::vector<std::unique_ptr<MountNode>> kept(fresh.children().size());
    for (std::size_t i = 0; i < matches.size(); ++i) {
        if (matches[i] >= 0) {
            auto& candidate = previous[static_cast<std::size_t>(matches[i])];
            // A match the host cannot update stays in previous, so it is taken down and a fresh
            // node is mounted in its place.
            if (!host_ || host_->canUpdate(*candidate, fresh.children()[i])) {
                kept[i] = std::move(candidate);
            }
        }
    }
    // Leaving children go first, so a host never holds two objects for one place.
    for (auto& gone : previous) {
        if (gone) {
            takeDown(*gone, true);
        }
    }
    // Children are rebuilt in fresh order, so a moved keyed child keeps its node but takes its new
    // position before arrange.
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (kept[i]) {
            reconcile(*kept[i], fresh.children()[i], handedDown);
            node.children.push_back(std::move(kept[i]));
        } else {
            node.children.push_back(mount(fresh.children()[i], &node));
        }
    }
    if (host_) {
        host_->arrange(node);
    }
}

void Reconciler::takeDown(MountNode& node, bool detached)
{
    // Children are taken down before their parent; only the topmost node of a removal is reported
    // as detached.
    for (auto& child : node.children) {
        takeDown(*child, false);
    }
    node.children.clear();
    if (node.task) {
        node.task.cancel();
        node.task = {};
    }
    if (node.view.node().onDisappear) {
        node.view.node().onDisappear();
    }
    if (host_) {
        host_->destroy(node, detached);
    }
}

} // namespace nocturo::ui
