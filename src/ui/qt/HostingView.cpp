#include "ui/qt/HostingView.h"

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
#include "ui/Resources.h"
#include "ui/qt/Accessibility.h"
#include "ui/qt/Animator.h"
#include "ui/qt/FocusKeeper.h"
#include "ui/qt/FocusRing.h"
#include "ui/qt/MovieWidget.h"
#include "ui/qt/QtStyle.h"
#include "ui/qt/Widgets.h"

namespace nocturo::ui {

namespace {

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
};

Mounted& mounted(const MountNode& node)
{
    return *static_cast<Mounted*>(node.hostData);
}

std::vector<std::size_t> modifierShape(const Node& n)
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

bool inheritedDark(const MountNode* node)
{
    for (; node; node = node->parent) {
        if (node->view.node().darkScheme) {
            return true;
        }
    }
    return false;
}

Qt::Alignment toQt(HAlignment a)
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

Qt::Alignment toQt(VAlignment a)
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

bool baselineRow(const Node& n)
{
    return n.kind == Kind::hstack && n.vAlignment == VAlignment::firstTextBaseline;
}

Qt::Alignment toQt(Alignment a)
{
    return toQt(a.horizontal) | toQt(a.vertical);
}

// The texts of a view, read as one; a control inside is read on its own.
QString joinedTexts(const View& v)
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

void setPolicyAxis(QWidget* w, Qt::Orientation axis, QSizePolicy::Policy policy)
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

bool expands(QWidget* w, Qt::Orientation axis)
{
    return (w->sizePolicy().expandingDirections() & axis) != 0;
}

// The application's own look on the menus it opens (the mascot's context menu, the popover's Preview): the
// dark surface and the app's font, not the desktop's default menu.
void appMenuLook(QMenu& menu)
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

} // namespace

class QtHost : public Reconciler::Host {
public:
    explicit QtHost(QWidget* root)
        : keeper(root)
        , root_(root)
    {
    }

    // Set when a stack's children changed order or number, so the Tab order is laid out again.
    bool reordered = false;
    FocusKeeper keeper;

    // The controls a Tab reaches, in the order they are read.
    static std::vector<QWidget*> tabStops(const MountNode* node)
    {
        std::vector<QWidget*> out;
        const std::function<void(const MountNode&)> visit = [&out, &visit](const MountNode& n) {
            if (n.hostData && (mounted(n).core->focusPolicy() & Qt::TabFocus)) {
                out.push_back(mounted(n).core);
            }
            for (const auto& c : n.children) {
                visit(*c);
            }
        };
        if (node) {
            visit(*node);
        }
        return out;
    }

    bool canUpdate(const MountNode& node, const View& fresh) override
    {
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

    void create(MountNode& node) override
    {
        auto* m = new Mounted;
        node.hostData = m;
        m->core = makeCore(node);
        m->shape = modifierShape(node.view.node());
        m->outer = m->core;
        const Node& n = node.view.node();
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
        applyProps(node, nullptr);
    }

    void update(MountNode& node, const View& old) override
    {
        mounted(node).fresh = false;
        applyProps(node, &old.node());
    }

    void arrange(MountNode& node) override
    {
        Mounted& m = mounted(node);
        const Node& n = node.view.node();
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
                grid->setAlignment(k, placement(k, toQt(n.alignment)));
            }
            // Later children lie above earlier ones.
            for (QWidget* k : kids) {
                if (added) {
                    k->raise();
                }
            }
            break;
        }
        case Kind::button:
        case Kind::menu:
            if (!kids.empty() && m.core->layout()->indexOf(kids.front()) < 0) {
                m.core->layout()->addWidget(kids.front());
            }
            if (n.kind == Kind::menu && !kids.empty()) {
                kids.front()->setAttribute(Qt::WA_TransparentForMouseEvents);
            }
            break;
        case Kind::scrollView: {
            auto* area = static_cast<QScrollArea*>(m.core);
            if (!kids.empty() && area->widget() != kids.front()) {
                area->takeWidget();
                area->setWidget(kids.front());
            }
            break;
        }
        default:
            break;
        }
        propagate(node);
    }

    void destroy(MountNode& node, bool detached) override
    {
        auto* m = static_cast<Mounted*>(node.hostData);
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
            m->outer->hide();
            m->outer->setParent(nullptr);
            m->outer->deleteLater();
        }
        delete m;
        node.hostData = nullptr;
    }

    QWidget* root_;

private:
    // A view with a transition that leaves in an animated render stays where it was, out of the
    // layout, while it fades (and shrinks) away; then it is deleted.
    static bool leaveWithTransition(const MountNode& node, const Mounted& m)
    {
        const Node& n = node.view.node();
        if (n.transition == Transition::none || !node.parent || !node.parent->hostData) {
            return false;
        }
        const Mounted& parent = mounted(*node.parent);
        QWidget* w = m.outer;
        if (parent.fresh || !parent.active
            || (w->graphicsEffect() && !dynamic_cast<MotionEffect*>(w->graphicsEffect()))) {
            return false;
        }
        if (QWidget* holder = w->parentWidget(); holder && holder->layout()) {
            holder->layout()->removeWidget(w);
        }
        w->raise();
        auto& animator = Animator::shared();
        const QPointF anchor = n.transitionScale ? unitPoint(n.transitionScale->anchor) : QPointF(0.5, 0.5);
        const auto opacity = [w](double v) { withEffect(w, [v](MotionEffect& e) { e.setOpacity(v); }); };
        const auto scale = [w, anchor](double v) {
            withEffect(w, [v, anchor](MotionEffect& e) { e.setScale(v, anchor); });
        };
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
        const QPointer<QWidget> gone = w;
        animator.whenSettled(w, Animator::Channel::opacity, [gone] {
            if (gone) {
                gone->hide();
                gone->deleteLater();
            }
        });
        return true;
    }

    static bool isBox(QWidget* w) { return dynamic_cast<BoxWidget*>(w) != nullptr; }

    QWidget* makeCore(MountNode& node)
    {
        const Node& n = node.view.node();
        MountNode* self = &node;
        switch (n.kind) {
        case Kind::empty: {
            auto* w = new QWidget;
            w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
            w->hide();
            return w;
        }
        case Kind::vstack:
        case Kind::hstack: {
            auto* w = new QWidget;
            QBoxLayout* box = baselineRow(n) ? new BaselineRow(w)
                                             : new QBoxLayout(n.kind == Kind::vstack ? QBoxLayout::TopToBottom
                                                                                     : QBoxLayout::LeftToRight,
                                                 w);
            box->setContentsMargins(0, 0, 0, 0);
            return w;
        }
        case Kind::zstack: {
            auto* w = new LayersWidget;
            auto* grid = new QGridLayout(w);
            grid->setContentsMargins(0, 0, 0, 0);
            grid->setSpacing(0);
            return w;
        }
        case Kind::text:
            return new TextLabel;
        case Kind::image:
            return new ImageWidget;
        case Kind::symbol:
            return new SymbolWidget;
        case Kind::button: {
            auto* b = new ButtonWidget;
            FocusRing::attach(b);
            auto* box = new QHBoxLayout(b);
            box->setContentsMargins(0, 0, 0, 0);
            QObject::connect(b, &QAbstractButton::clicked, b, [self] {
                // Read the action at click time: the node holds the latest description.
                if (const auto action = self->view.node().action) {
                    action();
                }
            });
            return b;
        }
        case Kind::toggle: {
            auto* s = new SwitchWidget;
            FocusRing::attach(s);
            QObject::connect(s, &QAbstractButton::clicked, s, [self](bool on) {
                if (const auto set = self->view.node().isOn.set) {
                    set(on);
                }
            });
            return s;
        }
        case Kind::textField: {
            auto* e = new QLineEdit;
            QObject::connect(e, &QLineEdit::textEdited, e, [self](const QString& text) {
                if (const auto set = self->view.node().value.set) {
                    set(text.toStdString());
                }
            });
            QObject::connect(e, &QLineEdit::returnPressed, e, [self] {
                if (const auto submit = self->view.node().onSubmit) {
                    submit();
                }
            });
            return e;
        }
        case Kind::menu: {
            auto* b = new ButtonWidget;
            FocusRing::attach(b);
            auto* box = new QHBoxLayout(b);
            box->setContentsMargins(0, 0, 0, 0);
            QObject::connect(b, &QAbstractButton::clicked, b, [self, b] {
                QMenu menu(b);
                appMenuLook(menu);
                for (const MenuItem& item : self->view.node().items) {
                    QAction* a = menu.addAction(toQString(item.title));
                    a->setObjectName(toQString(item.id));
                    QObject::connect(a, &QAction::triggered, a, [action = item.action] {
                        if (action) {
                            action();
                        }
                    });
                }
                menu.exec(b->mapToGlobal(QPoint(0, b->height())));
            });
            return b;
        }
        case Kind::scrollView: {
            auto* area = new QScrollArea;
            area->setWidgetResizable(true);
            area->setFrameShape(QFrame::NoFrame);
            area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            // No Tab stop of its own, where a reader would hear nothing: Tab scrolls to each control
            // inside, and the page keys the controls leave reach the area.
            area->setFocusPolicy(Qt::NoFocus);
            area->setStyleSheet(
                QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
            return area;
        }
        case Kind::spacer:
            return new QWidget;
        case Kind::divider: {
            auto* d = new ShapeWidget;
            d->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            d->setFixedHeight(1);
            return d;
        }
        case Kind::progress:
            return new SpinnerWidget;
        case Kind::shape:
            return new ShapeWidget;
        case Kind::movie:
            return new MovieWidget;
        }
        return new QWidget;
    }

    // `old` is the description applied last (none for a new node); what did not change is not touched,
    // so a re-render of a large, mostly unchanged tree stays cheap.
    void applyProps(MountNode& node, const Node* old)
    {
        Mounted& m = mounted(node);
        const Node& n = node.view.node();
        m.active = animationFor(node, old, [](const AnimationRule&) { return true; });
        const std::optional<Color> fg = inherited(&node, &Node::foreground);
        const QColor color
            = fg ? toQColor(*fg) : (inheritedDark(&node) ? QColor(242, 247, 250) : QColor(Qt::black));
        const Font font = inherited(&node, &Node::font).value_or(Font {});
        bool policyChanged = false;

        switch (n.kind) {
        case Kind::vstack:
        case Kind::hstack: {
            auto* box = static_cast<QBoxLayout*>(m.core->layout());
            const int spacing = static_cast<int>(std::lround(n.spacing.value_or(defaultSpacing)));
            if (box->spacing() != spacing) {
                box->setSpacing(spacing);
            }
            break;
        }
        case Kind::text: {
            auto* t = static_cast<TextLabel*>(m.core);
            if (old && m.font == font && m.color == color && old->text == n.text
                && old->tracking == n.tracking && old->wraps == n.wraps && old->lineLimit == n.lineLimit
                && old->truncation == n.truncation && old->selectable == n.selectable
                && old->underline == n.underline && old->lineSpacing == n.lineSpacing
                && old->minimumScaleFactor == n.minimumScaleFactor
                && old->multilineAlignment == n.multilineAlignment) {
                break;
            }
            const QString text = toQString(n.text);
            if (t->text() != text) {
                t->setText(text);
                Accessibility::textChanged(t);
            }
            QFont f = toQFont(font);
            if (n.tracking != 0) {
                f.setLetterSpacing(QFont::AbsoluteSpacing, n.tracking);
            }
            f.setUnderline(n.underline);
            if (t->font() != f) {
                t->setFont(f);
            }
            QPalette pal = t->palette();
            if (pal.color(QPalette::Active, QPalette::WindowText) != color) {
                pal.setColor(QPalette::WindowText, color);
                // Text inside a disabled control (a plain button, a menu) dims with it.
                pal.setColor(QPalette::Disabled, QPalette::WindowText, disabledLook(color));
                t->setPalette(pal);
            }
            const bool wrap = n.wraps || (n.lineLimit && *n.lineLimit > 1);
            if (t->wordWrap() != wrap) {
                t->setWordWrap(wrap);
            }
            t->setTruncation(n.truncation);
            t->setLook(
                { n.lineSpacing, n.minimumScaleFactor, font.monospacedDigits, toQt(n.multilineAlignment) });
            const Qt::TextInteractionFlags interaction
                = n.selectable ? Qt::TextSelectableByMouse : Qt::NoTextInteraction;
            if (t->textInteractionFlags() != interaction) {
                t->setTextInteractionFlags(interaction);
            }
            const auto vertical = wrap ? QSizePolicy::Minimum : QSizePolicy::Preferred;
            if (t->sizePolicy().verticalPolicy() != vertical) {
                setPolicy(t, QSizePolicy::Preferred, vertical);
                policyChanged = true;
            }
            break;
        }
        case Kind::image: {
            auto* img = static_cast<ImageWidget*>(m.core);
            if (n.bitmap) {
                img->setBitmap(n.bitmap);
            } else {
                img->setSource(n.text);
            }
            img->setMode(n.resizable, n.contentMode, n.interpolation);
            std::optional<double> frameHeight;
            std::optional<QSizeF> frameSize;
            for (const Modifier& mod : n.modifiers) {
                if (const auto* f = std::get_if<mod::Frame>(&mod);
                    f && f->sizing.height && !f->sizing.width) {
                    frameHeight = f->sizing.height;
                    break;
                } else if (f && f->sizing.height && f->sizing.width) {
                    frameSize = QSizeF(*f->sizing.width, *f->sizing.height);
                    break;
                }
            }
            const bool fits = n.resizable && n.contentMode == ContentMode::fit;
            img->setFrameHeight(fits ? frameHeight : std::nullopt);
            // A resizable picture in a fixed frame asks for the whole frame and fits itself inside.
            img->setFrameSize(n.resizable ? frameSize : std::nullopt);
            // A picture that fills takes all the room its frame offers.
            const auto fill = n.resizable && n.contentMode == ContentMode::fill ? QSizePolicy::Expanding
                                                                                : QSizePolicy::Preferred;
            if (img->sizePolicy().horizontalPolicy() != fill || img->sizePolicy().verticalPolicy() != fill) {
                setPolicy(img, fill, fill);
                policyChanged = true;
            }
            break;
        }
        case Kind::symbol: {
            double rotation = 0;
            for (const Modifier& mod : n.modifiers) {
                if (const auto* r = std::get_if<mod::Rotation>(&mod)) {
                    rotation += r->degrees;
                }
            }
            static_cast<SymbolWidget*>(m.core)->set(n.text, font, color, rotation);
            break;
        }
        case Kind::button:
        case Kind::menu: {
            auto* b = static_cast<QAbstractButton*>(m.core);
            if (n.shortcut && !n.shortcut->key.empty()) {
                const int key = QChar(n.shortcut->key.front()).toUpper().unicode();
                b->setShortcut(QKeySequence(n.shortcut->command ? (Qt::CTRL | Qt::Key(key)) : Qt::Key(key)));
            }
            if (!n.accessibilityLabel && !n.children.empty()) {
                setName(b, joinedTexts(n.children.front()));
            }
            break;
        }
        case Kind::toggle: {
            auto* s = static_cast<SwitchWidget*>(m.core);
            const bool on = n.isOn.get ? n.isOn.get() : false;
            if (s->isChecked() != on) {
                s->setChecked(on);
            }
            const auto tint = inherited(&node, &Node::tint);
            s->setTint(tint ? toQColor(*tint) : QColor(0x71, 0xF7, 0xB1));
            s->setSmall(n.controlSize == ControlSize::small);
            if (!n.accessibilityLabel) {
                setName(s, toQString(n.text));
            }
            break;
        }
        case Kind::textField: {
            auto* e = static_cast<QLineEdit*>(m.core);
            const QString placeholder = toQString(n.text);
            if (e->placeholderText() != placeholder) {
                e->setPlaceholderText(placeholder);
            }
            const QString value = n.value.get ? toQString(n.value.get()) : QString();
            if (e->text() != value) {
                const int cursor = e->cursorPosition();
                e->setText(value);
                e->setCursorPosition(std::min(cursor, static_cast<int>(value.size())));
            }
            if (!n.accessibilityLabel) {
                setName(e, placeholder);
            }
            break;
        }
        case Kind::scrollView: {
            auto* area = static_cast<QScrollArea*>(m.core);
            area->setVerticalScrollBarPolicy(
                n.showsIndicators ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
            break;
        }
        case Kind::spacer:
            break; // sized by its stack in arrangeStack
        case Kind::divider:
            static_cast<ShapeWidget*>(m.core)->set(
                Shape::rectangle(), QColor(255, 255, 255, 31), std::nullopt, 0);
            break;
        case Kind::progress:
            static_cast<SpinnerWidget*>(m.core)->setSmall(n.controlSize == ControlSize::small);
            break;
        case Kind::movie: {
            auto* movie = static_cast<MovieWidget*>(m.core);
            if (n.player) {
                movie->setPlayer(n.player);
            } else {
                movie->loop(n.text, n.playing);
            }
            break;
        }
        case Kind::shape: {
            std::optional<QColor> fill;
            if (n.gradient) {
                // The gradient fills it instead.
            } else if (n.fill) {
                fill = toQColor(*n.fill);
            } else if (!n.strokeColor) {
                fill = color; // a shape without a style fills with the foreground colour
            }
            std::optional<QColor> stroke;
            if (n.strokeColor) {
                stroke = toQColor(*n.strokeColor);
            }
            static_cast<ShapeWidget*>(m.core)->set(n.shape, fill, stroke, n.strokeWidth);
            static_cast<ShapeWidget*>(m.core)->setGradient(n.gradient);
            break;
        }
        default:
            break;
        }

        m.font = font;
        m.color = color;
        if (!old || old->modifiers != n.modifiers) {
            applyModifiers(node, old);
            policyChanged = true;
        }
        if (policyChanged) {
            propagate(node);
        }
        applyCommon(node, old);
        applyMotion(node, old);
    }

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
    static QWidget* motionLayer(const Mounted& m)
    {
        QGraphicsEffect* effect = m.outer->graphicsEffect();
        return effect && !dynamic_cast<MotionEffect*>(effect) ? m.core : m.outer;
    }

    // Changes the motion effect of `w`, making it when needed and dropping it once it changes nothing.
    static void withEffect(QWidget* w, const std::function<void(MotionEffect&)>& change)
    {
        auto* effect = dynamic_cast<MotionEffect*>(w->graphicsEffect());
        if (!effect) {
            if (w->graphicsEffect()) {
                return; // a shadow holds the widget's one effect
            }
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

    // Opacity and scale, animated when an animation applies; a view coming in with a transition starts
    // transparent (and scaled) and moves to its values.
    void applyMotion(MountNode& node, const Node* old)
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
        const bool inserting = !old && node.parent && node.parent->hostData && !mounted(*node.parent).fresh
            && n.transition != Transition::none && mounted(*node.parent).active;
        if (inserting) {
            if (n.transitionScale) {
                anchor = unitPoint(n.transitionScale->anchor);
            }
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

    static QPointF unitPoint(Alignment a)
    {
        const double x = a.horizontal == HAlignment::leading ? 0
            : a.horizontal == HAlignment::trailing           ? 1
                                                             : 0.5;
        const double y = a.vertical == VAlignment::top                                        ? 0
            : a.vertical == VAlignment::bottom || a.vertical == VAlignment::firstTextBaseline ? 1
                                                                                              : 0.5;
        return { x, y };
    }

    void applyModifiers(MountNode& node, const Node* old)
    {
        Mounted& m = mounted(node);
        const Node& n = node.view.node();
        std::vector<std::pair<BoxWidget*, std::vector<BoxWidget::Decoration>>> decorations;
        auto decorate = [&](BoxWidget* box, BoxWidget::Decoration d) {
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
                        const QMargins margins(static_cast<int>(std::lround(mod.insets.leading)),
                            static_cast<int>(std::lround(mod.insets.top)),
                            static_cast<int>(std::lround(mod.insets.trailing)),
                            static_cast<int>(std::lround(mod.insets.bottom)));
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
                        const auto animation
                            = animationFor(node, old, [i](const AnimationRule& r) { return i < r.scope; });
                        auto& animator = Animator::shared();
                        animator.set(box, Animator::Channel::offsetX, mod.x, animation,
                            [box](double x) { box->setOffset(x, box->offset().y()); });
                        animator.set(box, Animator::Channel::offsetY, mod.y, animation,
                            [box](double y) { box->setOffset(box->offset().x(), y); });
                    } else if constexpr (std::is_same_v<M, mod::Clip>) {
                        box->setClip(mod.shape);
                    } else if constexpr (std::is_same_v<M, mod::Shadow>) {
                        auto* effect = dynamic_cast<ShadowEffect*>(layer->graphicsEffect());
                        if (!effect) {
                            effect = new ShadowEffect(layer);
                            layer->setGraphicsEffect(effect);
                        }
                        effect->setColor(toQColor(mod.color));
                        effect->setBlurRadius(mod.radius * 2);
                        effect->setOffset(mod.x, mod.y);
                    }
                },
                n.modifiers[i]);
        }
        for (std::size_t i = 0; i < m.layers.size(); ++i) {
            auto* box = dynamic_cast<BoxWidget*>(m.layers[i]);
            if (!box || (i + 1 < m.layers.size() && m.layers[i + 1] == box)) {
                continue; // the box's last modifier comes later
            }
            const auto it = std::find_if(
                decorations.begin(), decorations.end(), [box](const auto& d) { return d.first == box; });
            box->setDecorations(it == decorations.end() ? std::vector<BoxWidget::Decoration> {} : it->second);
            bool sizes = false;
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

    static void applyFrame(BoxWidget* box, const FrameSpec& sizing)
    {
        constexpr int most = QWIDGETSIZE_MAX;
        auto px = [](double v) { return static_cast<int>(std::lround(v)); };
        auto bounded = [&](const std::optional<double>& v) { return v && !std::isinf(*v) ? px(*v) : most; };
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

    // Flexibility flows outwards, as in the views: a stack grows along an axis when one of its children
    // does, and each modifier layer takes its child's flexibility unless it fixes or frees that axis.
    void propagate(MountNode& node)
    {
        Mounted& m = mounted(node);
        const Node& n = node.view.node();
        if (n.kind == Kind::vstack || n.kind == Kind::hstack || n.kind == Kind::zstack
            || n.kind == Kind::button || n.kind == Kind::menu) {
            bool h = false;
            bool v = false;
            for (const auto& c : node.children) {
                if (c->view.kind() == Kind::empty) {
                    continue;
                }
                QWidget* k = mounted(*c).outer;
                h = h || expands(k, Qt::Horizontal);
                v = v || expands(k, Qt::Vertical);
            }
            setPolicy(m.core, h ? QSizePolicy::Expanding : QSizePolicy::Preferred,
                v ? QSizePolicy::Expanding : QSizePolicy::Preferred);
        }
        QWidget* inner = m.core;
        for (std::size_t i = 0; i < n.modifiers.size(); ++i) {
            QWidget* layer = m.layers[i];
            if (layer != inner) {
                QSizePolicy policy = inner->sizePolicy();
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
                if (layer->sizePolicy() != policy) {
                    layer->setSizePolicy(policy);
                }
                static_cast<BoxWidget*>(layer)->refreshAlignment();
                inner = layer;
            }
            if (const auto* fixed = std::get_if<mod::FixedSize>(&n.modifiers[i])) {
                if (fixed->horizontal) {
                    setPolicyAxis(layer, Qt::Horizontal, QSizePolicy::Fixed);
                }
                if (fixed->vertical) {
                    setPolicyAxis(layer, Qt::Vertical, QSizePolicy::Fixed);
                }
            }
        }
    }

    static void setName(QWidget* w, const QString& name)
    {
        if (w->accessibleName() != name) {
            w->setAccessibleName(name);
        }
    }

    static void setPolicy(QWidget* w, QSizePolicy::Policy h, QSizePolicy::Policy v)
    {
        if (w->sizePolicy().horizontalPolicy() != h || w->sizePolicy().verticalPolicy() != v) {
            QSizePolicy p = w->sizePolicy();
            p.setHorizontalPolicy(h);
            p.setVerticalPolicy(v);
            w->setSizePolicy(p);
        }
    }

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

    void applyCommon(MountNode& node, const Node* old)
    {
        Mounted& m = mounted(node);
        const Node& n = node.view.node();
        if (n.onExitCommand && !m.outer->property("nocturoExitKey").toBool()) {
            m.outer->setProperty("nocturoExitKey", true);
            new ExitKey(m.outer, &node);
        }
        if (!n.contextMenu.empty() && m.core->contextMenuPolicy() != Qt::CustomContextMenu) {
            m.core->setContextMenuPolicy(Qt::CustomContextMenu);
            Accessibility::openMenuFromKeyboard(m.core);
            const MountNode* self = &node;
            QWidget* core = m.core;
            QObject::connect(
                core, &QWidget::customContextMenuRequested, core, [self, core](const QPoint& at) {
                    // Read the items at click time: the node holds the latest description.
                    QMenu menu;
                    appMenuLook(menu);
                    for (const MenuItem& item : self->view.node().contextMenu) {
                        if (item.title.empty()) {
                            menu.addSeparator();
                            continue;
                        }
                        QObject::connect(menu.addAction(toQString(item.title)), &QAction::triggered, &menu,
                            [action = item.action] {
                                if (action) {
                                    action();
                                }
                            });
                    }
                    menu.exec(core->mapToGlobal(at));
                });
        }
        if (old && old->disabled == n.disabled && old->tooltip == n.tooltip
            && old->accessibilityLabel == n.accessibilityLabel
            && old->accessibilityHint == n.accessibilityHint
            && old->accessibilityChildren == n.accessibilityChildren && old->opacity == n.opacity
            && old->accessibilityHidden == n.accessibilityHidden
            && old->updatesFrequently == n.updatesFrequently
            && old->accessibilityExpanded == n.accessibilityExpanded
            && old->accessibilityProgress == n.accessibilityProgress
            && old->accessibilityImage == n.accessibilityImage
            && n.accessibilityChildren != AccessibilityChildren::combine) {
            return;
        }
        if (!n.disabled) {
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
        if (n.accessibilityChildren != AccessibilityChildren::keep) {
            Accessibility::setChildren(a11y, Accessibility::Children::leaf);
        }
        Accessibility::setUpdatesFrequently(a11y, n.updatesFrequently);
        Accessibility::setExpanded(a11y, n.accessibilityExpanded);
        Accessibility::setProgress(a11y, n.accessibilityProgress);
        Accessibility::setPicture(a11y, n.accessibilityImage);
        Accessibility::setHidden(m.outer, n.accessibilityHidden);
        if (n.kind == Kind::empty) {
            m.outer->hide();
        }
    }

    void arrangeStack(MountNode& node, const std::vector<QWidget*>& kids)
    {
        const Node& n = node.view.node();
        auto* box = static_cast<QBoxLayout*>(mounted(node).core->layout());
        const Qt::Orientation axis = n.kind == Kind::vstack ? Qt::Vertical : Qt::Horizontal;
        const Qt::Orientation cross = axis == Qt::Vertical ? Qt::Horizontal : Qt::Vertical;
        // A baseline row's views start at its top; the row moves each down to the line.
        const Qt::Alignment align = n.kind == Kind::vstack ? toQt(n.hAlignment)
            : baselineRow(n)                               ? Qt::AlignTop
                                                           : toQt(n.vAlignment);

        for (std::size_t i = 0; i < kids.size(); ++i) {
            const Node& child = node.children[i]->view.node();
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
            reordered = true;
            while (box->count() > 0) {
                delete box->takeAt(0);
            }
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
            const Qt::Alignment a = placement(k, align)
                & (axis == Qt::Vertical ? Qt::AlignHorizontal_Mask : Qt::AlignVertical_Mask);
            if (box->itemAt(static_cast<int>(i))->alignment() != a) {
                box->setAlignment(k, a);
            }
            if (k->isHidden() && node.children[i]->view.kind() != Kind::empty) {
                k->show();
            }
        }
    }
};

HostingView::HostingView(std::function<View()> body, QWidget* parent)
    : QWidget(parent)
    , body_(std::move(body))
    , host_(std::make_unique<QtHost>(this))
    , reconciler_(host_.get())
{
    Accessibility::install();
    Accessibility::markView(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Unreadable artwork falls back (the logo's text); decide with the same decoder that draws it.
    Resources::setImageProbe([](const std::string& path) {
        const QString file = toQString(path);
        if (file.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
            return QSvgRenderer(file).isValid();
        }
        return !QImage(file).isNull();
    });
}

HostingView::~HostingView()
{
    subscriptions_.clear();
    reconciler_.unmount();
}

void HostingView::observe(async::Observable& model)
{
    observe(model.willChange());
}

void HostingView::observe(async::Signal<>& signal)
{
    subscriptions_.push_back(signal.connect([this] { invalidate(); }));
}

void HostingView::invalidate()
{
    // A view taken down stays down (its window is hidden) until it is rendered again. A change made
    // during the first render (an on-appear action) is drawn on the next turn like any other.
    if (pending_ || !live_) {
        return;
    }
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (pending_) {
            renderNow();
        }
    });
}

void HostingView::renderNow()
{
    pending_ = false;
    live_ = true;
    ++renders_;
    const MountNode* before = reconciler_.root();
    QWidget* oldRoot = before ? static_cast<Mounted*>(before->hostData)->outer : nullptr;
    host_->keeper.begin(QtHost::tabStops(before));
    reconciler_.render(body_());
    QWidget* newRoot = mounted(*reconciler_.root()).outer;
    if (newRoot != oldRoot) {
        layout()->addWidget(newRoot);
        newRoot->show();
    }
    if (host_->reordered) {
        host_->reordered = false;
        Accessibility::orderTabStops(this);
    }
    host_->keeper.end(QtHost::tabStops(reconciler_.root()));
}

void HostingView::unmount()
{
    pending_ = false;
    live_ = false;
    reconciler_.unmount();
}

void HostingView::focusFirstControl(bool fromKeyboard)
{
    for (QWidget* w : QtHost::tabStops(reconciler_.root())) {
        if (w->isEnabled() && w->isVisibleTo(this)) {
            FocusRing::setFromKeyboard(w, fromKeyboard);
            w->setFocus(fromKeyboard ? Qt::OtherFocusReason : Qt::PopupFocusReason);
            return;
        }
    }
}

QWidget* HostingView::widgetFor(const MountNode& node) const
{
    return node.hostData ? mounted(node).core : nullptr;
}

QImage HostingView::snapshot(View view, int maxWidth, double scale)
{
    HostingView host([view] { return view; });
    host.setAttribute(Qt::WA_DontShowOnScreen);
    host.renderNow();
    host.show();
    QSize size = host.sizeHint();
    if (maxWidth > 0 && size.width() > maxWidth) {
        size.setWidth(maxWidth);
        if (host.hasHeightForWidth()) {
            size.setHeight(host.heightForWidth(maxWidth));
        }
    }
    host.unmount();
    return snapshot(std::move(view), size, scale);
}

QImage HostingView::snapshot(View view, QSize size, double scale)
{
    HostingView host([view] { return view; });
    host.setAttribute(Qt::WA_DontShowOnScreen);
    host.renderNow();
    host.show();
    host.resize(size);
    QApplication::processEvents();
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    host.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    host.unmount();
    return image;
}

} // namespace nocturo::ui
