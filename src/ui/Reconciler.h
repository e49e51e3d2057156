#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "async/Spawn.h"
#include "ui/View.h"

namespace nocturo::ui {

// One mounted view: the view as last rendered, its mounted children (one per child view, empty ones
// included) and what the host made for it.
struct MountNode {
    View view;
    MountNode* parent = nullptr;
    std::vector<std::unique_ptr<MountNode>> children;
    async::TaskHandle task;
    void* hostData = nullptr;
};

// Keeps a mounted tree in step with freshly built views. A child keeps its identity (and so its widget,
// focus, typed text, scroll position) when it has the same kind and key at the same position, or, when it
// has a key, the same kind and key anywhere among its siblings. Runs on-appear, on-disappear and tasks.
// A view handed in again as the very same description (a ui::Memo's) is left alone with everything inside
// it, unless the environment it inherits changed: nothing in it is compared or updated.
class Reconciler {
public:
    class Host {
    public:
        virtual ~Host() = default;
        // Whether `mounted` can take the new description in place; false replaces it.
        virtual bool canUpdate(const MountNode& mounted, const View& fresh) = 0;
        // Makes the host object of a new node; its children are created after it.
        virtual void create(MountNode& node) = 0;
        // `node.view` already holds the new description; `old` is the previous one.
        virtual void update(MountNode& node, const View& old) = 0;
        // Called after a node's children were reconciled, so the host can put them in order.
        virtual void arrange(MountNode& node) = 0;
        // A node leaves the tree, children before parents. `detached` is true for the top of the leaving
        // subtree (its object must be taken out of its parent's) and false below it.
        virtual void destroy(MountNode& node, bool detached) = 0;
    };

    explicit Reconciler(Host* host = nullptr);
    ~Reconciler();
    Reconciler(const Reconciler&) = delete;
    Reconciler& operator=(const Reconciler&) = delete;

    // Mounts the first tree, then reconciles each later one with the mounted tree.
    void render(View root);
    // Takes the whole tree down, running its on-disappear actions and stopping its tasks.
    void unmount();

    MountNode* root() const { return root_.get(); }

    // For each fresh child, the index of the old child that it continues, or -1 for a new one.
    static std::vector<int> matchChildren(const std::vector<View>& old, const std::vector<View>& fresh);

private:
    std::unique_ptr<MountNode> mount(const View& view, MountNode* parent);
    // `inheritedChanged`: an environment value handed down from above the node changed in this render.
    void reconcile(MountNode& node, const View& fresh, bool inheritedChanged);
    void takeDown(MountNode& node, bool detached);

    Host* host_;
    std::unique_ptr<MountNode> root_;
};

} // namespace nocturo::ui
