#pragma once

// The renderer's side of the reconciler: one widget (and its modifier layers) per view. Private to
// ui/qt: HostingView and the files of the host's seams include it.

#include <QApplication>
#include <QBoxLayout>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QTimer>
#include <QToolButton>

#include "ui/Palette.h"
#include "ui/Reconciler.h"
#include "ui/Resources.h"
#include "ui/qt/Accessibility.h"
#include "ui/qt/Animator.h"
#include "ui/qt/FocusKeeper.h"
#include "ui/qt/FocusRing.h"
#include "ui/qt/MovieWidget.h"
#include "ui/qt/QtStyle.h"
#include "ui/qt/Widgets.h"

namespace nocturo::ui {

constexpr double defaultSpacing = 8;
constexpr double defaultSpacerLength = 8;

struct Mounted {
    QWidget* core = nullptr;
    QWidget* outer = nullptr;
    std::vector<QWidget*> layers; // per modifier, the widget it applies to
    std::vector<std::size_t> shape; // the modifiers' kinds, which decide the layers
    Font font; // the environment applied last
    QColor color;
    // This render's animation for what lies inside the node (the innermost that applies), and
    // whether the node came in this render.
    std::optional<Animation> active;
    bool fresh = true;
    // A row of a long list not made yet: `core` and `outer` are one empty widget of the row's likely
    // height (a Tab stop when the row holds a control), replaced by the row once it nears the visible
    // part of its scroll view. Nothing is made for the views inside it until then.
    bool deferred = false;
};

inline Mounted& mounted(const MountNode& node)
{
    return *static_cast<Mounted*>(node.hostData);
}

inline std::vector<std::size_t> modifierShape(const Node& n)
{
    std::vector<std::size_t> out;
    out.reserve(n.modifiers.size());
    for (const auto& m : n.modifiers) {
        out.push_back(m.index());
    }
    return out;
}

// Environment values: the nearest one set on the node or above it.
template <typename T> std::optional<T> inherited(const MountNode* node, std::optional<T> Node::*member)
{
    for (; node; node = node->parent) {
        if (const auto& v = node->view.node().*member) {
            return v;
        }
    }
    return std::nullopt;
}

inline bool inheritedDark(const MountNode* node)
{
    for (; node; node = node->parent) {
        if (node->view.node().darkScheme) {
            return true;
        }
    }
    return false;
}

inline Qt::Alignment toQt(HAlignment a)
{
    switch (a) {
    case HAlignment::leading:
        return Qt::AlignLeft;
    case HAlignment::trailing:
        return Qt::AlignRight;
    default:
        return Qt::AlignHCenter;
    }
}

inline Qt::Alignment toQt(VAlignment a)
{
    switch (a) {
    case VAlignment::top:
        return Qt::AlignTop;
    case VAlignment::bottom:
        return Qt::AlignBottom;
    case VAlignment::firstTextBaseline:
        // A baseline row moves each view down to the line itself; elsewhere the line is near the bottom.
        return Qt::AlignBottom;
    default:
        return Qt::AlignVCenter;
    }
}

inline bool baselineRow(const Node& n)
{
    return n.kind == Kind::hstack && n.vAlignment == VAlignment::firstTextBaseline;
}

inline Qt::Alignment toQt(Alignment a)
{
    return toQt(a.horizontal) | toQt(a.vertical);
}

// The texts of a view, read as one; a control inside is read on its own.
inline QString joinedTexts(const View& v)
{
    QString out;
    if (v.kind() == Kind::button || v.kind() == Kind::menu || v.kind() == Kind::toggle) {
        return out;
    }
    if (v.kind() == Kind::text) {
        out = toQString(v.node().text);
    }
    for (const View& c : v.children()) {
        const QString t = joinedTexts(c);
        if (!t.isEmpty()) {
            out += (out.isEmpty() ? QString() : QStringLiteral(" ")) + t;
        }
    }
    return out;
}

inline void setPolicyAxis(QWidget* w, Qt::Orientation axis, QSizePolicy::Policy policy)
{
    QSizePolicy p = w->sizePolicy();
    if (axis == Qt::Horizontal) {
        p.setHorizontalPolicy(policy);
    } else {
        p.setVerticalPolicy(policy);
    }
    // Setting a policy asks the whole chain above for a new layout, even when nothing changed.
    if (p != w->sizePolicy()) {
        w->setSizePolicy(p);
    }
}

inline bool expands(QWidget* w, Qt::Orientation axis)
{
    return (w->sizePolicy().expandingDirections() & axis) != 0;
}

// The application's own look on the menus it opens (the mascot's context menu, the popover's Preview): the
// dark surface and the app's font, not the desktop's default menu.
inline void appMenuLook(QMenu& menu)
{
    QPalette pal = menu.palette();
    for (const auto role : { QPalette::Window, QPalette::Base, QPalette::Button }) {
        pal.setColor(role, toQColor(Palette::surface));
    }
    for (const auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText }) {
        pal.setColor(role, toQColor(Palette::ink));
        pal.setColor(QPalette::Disabled, role, disabledLook(toQColor(Palette::ink)));
    }
    pal.setColor(QPalette::Highlight, toQColor(Palette::accent));
    pal.setColor(QPalette::HighlightedText, toQColor(Palette::onAccent));
    menu.setPalette(pal);
    menu.setFont(toQFont(Font::system(13)));
}

class LazyRows;

class QtHost : public Reconciler::Host {
public:
    explicit QtHost(QWidget* root);
    ~QtHost() override;

    // Set when a stack's children changed order or number, so the Tab order is laid out again.
    bool reordered = false;
    FocusKeeper keeper;

    // The controls a Tab reaches, in the order they are read.
    static std::vector<QWidget*> tabStops(const MountNode* node);

    bool canUpdate(const MountNode& node, const View& fresh) override;

    void create(MountNode& node) override;

    void update(MountNode& node, const View& old) override
    {
        if (!node.hostData || mounted(node).deferred) {
            restand(node);
            return;
        }
        mounted(node).fresh = false;
        applyProps(node, &old.node());
    }

    void arrange(MountNode& node) override;

    void destroy(MountNode& node, bool detached) override;

    // After a render: rows left unmade that lie in view (or near it) are made before the next paint.
    void rendered();
    // Makes a row left unmade and puts it in the place of the widget that stood in for it.
    void realize(MountNode& node);
    // Lays the Tab order out again, as the controls now stand.
    void orderTabStops();

    QWidget* root_;

private:
    friend class LazyRows;

    // Whether `node` (a row of a long list in a scroll view, with a made row of the same make before
    // it) is left unmade for now; if so, gives it a widget that stands in for it.
    bool standIn(MountNode& node);
    // A row left unmade got a new description (or one inside it did).
    void restand(const MountNode& node);
    // A row left unmade leaves the tree.
    void forget(MountNode& node);
    // Makes the widgets of `node` and everything inside it, as a mount does.
    void build(MountNode& node);

    std::unique_ptr<LazyRows> lazy_;
    // The node being made by realize(), which must not be left unmade again.
    const MountNode* making_ = nullptr;

    // A view with a transition that leaves in an animated render stays where it was, out of the
    // layout, while it fades (and shrinks) away; then it is deleted.
    static bool leaveWithTransition(const MountNode& node, const Mounted& m);

    static bool isBox(QWidget* w) { return dynamic_cast<BoxWidget*>(w) != nullptr; }

    QWidget* makeCore(MountNode& node);

    // `old` is the description applied last (none for a new node); what did not change is not touched,
    // so a re-render of a large, mostly unchanged tree stays cheap.
    void applyProps(MountNode& node, const Node* old);

    // The animation for a change of the node's values that `reaches` picks among its own rules (the
    // first written that applies), else the one of the render around it. A rule with a value applies
    // only when that value changed since the last render.
    template <typename Reaches>
    static std::optional<Animation> animationFor(const MountNode& node, const Node* old, Reaches reaches)
    {
        const Node& n = node.view.node();
        for (std::size_t i = 0; i < n.animations.size(); ++i) {
            const AnimationRule& rule = n.animations[i];
            if (!reaches(rule)) {
                continue;
            }
            if (!rule.value) {
                return rule.animation;
            }
            if (old && i < old->animations.size() && old->animations[i].value != rule.value) {
                return rule.animation;
            }
        }
        return node.parent && node.parent->hostData ? mounted(*node.parent).active : std::nullopt;
    }

    // The widget that shows the node's opacity and scale: the outermost, unless a shadow took its one
    // graphics effect.
    static QWidget* motionLayer(const Mounted& m);

    // Changes the motion effect of `w`, making it when needed and dropping it once it changes nothing.
    static void withEffect(QWidget* w, const std::function<void(MotionEffect&)>& change);

    // Opacity and scale, animated when an animation applies; a view coming in with a transition starts
    // transparent (and scaled) and moves to its values.
    void applyMotion(MountNode& node, const Node* old);

    static QPointF unitPoint(Alignment a);

    void applyModifiers(MountNode& node, const Node* old);

    static void applyFrame(BoxWidget* box, const FrameSpec& sizing);

    // Flexibility flows outwards, as in the views: a stack grows along an axis when one of its children
    // does, and each modifier layer takes its child's flexibility unless it fixes or frees that axis.
    void propagate(MountNode& node);

    static void setName(QWidget* w, const QString& name);

    static void setPolicy(QWidget* w, QSizePolicy::Policy h, QSizePolicy::Policy v);

    // Escape that reaches a view (its focused control did not take it) runs the view's exit command,
    // read at key time: the node holds the latest description.
    class ExitKey final : public QObject {
    public:
        ExitKey(QWidget* w, const MountNode* node)
            : QObject(w)
            , node_(node)
        {
            w->installEventFilter(this);
        }

    protected:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() != QEvent::KeyPress) {
                return false;
            }
            const auto* key = static_cast<QKeyEvent*>(event);
            const Action action = node_->view.node().onExitCommand;
            if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || !action) {
                return false;
            }
            action();
            return true;
        }

    private:
        const MountNode* node_;
    };

    void applyCommon(MountNode& node, const Node* old);

    void arrangeStack(MountNode& node, const std::vector<QWidget*>& kids);
    // Where a stack places a child across its axis.
    static Qt::Alignment stackPlacement(const Node& stack, const QWidget* child);
};

} // namespace nocturo::ui
