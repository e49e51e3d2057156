/*
 * Builds the Qt widget for each kind of view node and keeps it in step with the node's
 * description. makeCore creates the widget once and connects its user signals to callbacks that
 * read the node through its MountNode at signal time, so a later description takes effect without
 * reconnecting. applyProps runs on each update, with old as the previous description or null on
 * the first pass. It sets the mounted entry's animation, resolves the inherited colour and font,
 * and pushes kind-specific values, mostly only where they differ from what the widget holds. It
 * finishes with modifiers, size-policy propagation, common properties and motion, in that order.
 */
#include "ui/qt/QtHost.h"

namespace nocturo::ui {

namespace {

// A focusable button whose label content is laid out flush inside it.
ButtonWidget* makeButtonShell()
{
    // Zero margins on the horizontal layout let the label content placed in it fill the button
    // exactly; the focus ring is attached before anything is laid out.
    auto* b = new ButtonWidget;
    FocusRing::attach(b);
    auto* box = new QHBoxLayout(b);
    box->setContentsMargins(0, 0, 0, 0);
    return b;
}

} // namespace

// Returns a new widget with no parent; a kind not handled in the switch falls through to a plain
// QWidget.
QWidget* QtHost::makeCore(MountNode& node)
{
    const Node& n = node.view.node();
    MountNode* self = &node;
    switch (n.kind) {
    case Kind::empty: {
        auto* w = new QWidget;
        // An empty node takes no room in a layout: Ignored size policies plus hide() keep its box
        // at nothing.
        w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        w->hide();
        return w;
    }
    case Kind::vstack:
    case Kind::hstack: {
        auto* w = new QWidget;
        // A row whose children line up on text baselines gets a BaselineRow; every other stack
        // gets a plain box, top to bottom for vstack and left to right for hstack.
        QBoxLayout* box = baselineRow(n)
            ? new BaselineRow(w)
            : new QBoxLayout(n.kind == Kind::vstack ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, w);
        box->setContentsMargins(0, 0, 0, 0);
        return w;
    }
    case Kind::zstack: {
        auto* w = new LayersWidget;
        // Zero margins and zero spacing in the grid keep the layers flush with the widget's edges.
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
        auto* b = makeButtonShell();
        // The lambda captures the MountNode's address, not a copy of the node, so the action it
        // calls is the one current when the click happens.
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
        // clicked(bool) carries the switch's new checked state, which is passed straight to the
        // node's setter when one is present.
        QObject::connect(s, &QAbstractButton::clicked, s, [self](bool on) {
            if (const auto set = self->view.node().isOn.set) {
                set(on);
            }
        });
        return s;
    }
    case Kind::textField: {
        auto* e = new QLineEdit;
        // textEdited fires for user edits only, not for setText, so the value that applyProps
        // writes back does not echo into the setter.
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
        auto* b = makeButtonShell();
        // The menu is built afresh on each click from the node's current items and shown modally
        // below the button's bottom-left corner; each action copies its item's callback, so it
        // does not depend on the items list afterwards.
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
        // A resizable widget follows the area's width, which fits horizontal scrolling being
        // always off; vertical bars are set in applyProps.
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // No Tab stop of its own, where a reader would hear nothing: Tab scrolls to each control
        // inside, and the page keys the controls leave reach the area.
        area->setFocusPolicy(Qt::NoFocus);
        // See-through: what lies behind the area shows, and the content draws no background of its
        // own (arrange() clears the fill setWidget() turns on).
        area->viewport()->setAutoFillBackground(false);
        // The scroll bars' own look. A style sheet on the area would put every widget inside it through
        // the style-sheet style, which costs each of them memory and time at every polish.
        for (QScrollBar* bar : { area->verticalScrollBar(), area->horizontalScrollBar() }) {
            bar->setStyleSheet(QStringLiteral("QScrollBar { background: transparent; }"));
        }
        return area;
    }
    case Kind::spacer:
        // A spacer needs nothing of its own here; its stack gives it its size.
        return new QWidget;
    case Kind::divider: {
        auto* d = new ShapeWidget;
        // A divider is exactly one pixel high and stretches across its stack.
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
    // Reached only for a kind value outside the cases above.
    return new QWidget;
}

// Order matters: m.active is set first, because this node's children read it in applyMotion and
// leaveWithTransition; applyMotion runs last, after modifiers and common properties are in place.
void QtHost::applyProps(MountNode& node, const Node* old)
{
    Mounted& m = mounted(node);
    const Node& n = node.view.node();
    m.active = animationFor(node, old, [](const AnimationRule&) { return true; });
    const std::optional<Color> fg = inherited(&node, &Node::foreground);
    // An explicit inherited foreground wins; otherwise a fixed colour is used where inheritedDark
    // holds, and black elsewhere.
    const QColor color
        = fg ? toQColor(*fg) : (inheritedDark(&node) ? QColor(242, 247, 250) : QColor(Qt::black));
    const Font font = inherited(&node, &Node::font).value_or(Font {});
    // Set when a size policy changes here or modifiers are reapplied, so propagate runs at most
    // once per call.
    bool policyChanged = false;

    switch (n.kind) {
    case Kind::vstack:
    case Kind::hstack: {
        auto* box = static_cast<QBoxLayout*>(m.core->layout());
        // Spacing is rounded to whole pixels, falling back to defaultSpacing when unset; e.g. 7.5
        // becomes 8.
        const int spacing = static_cast<int>(std::lround(n.spacing.value_or(defaultSpacing)));
        if (box->spacing() != spacing) {
            box->setSpacing(spacing);
        }
        break;
    }
    case Kind::text: {
        auto* t = static_cast<TextLabel*>(m.core);
        // m.font and m.color still hold the previous call's values (stored below), so a label
        // whose text inputs all match is left untouched.
        if (old && m.font == font && m.color == color && old->text == n.text && old->tracking == n.tracking
            && old->wraps == n.wraps && old->lineLimit == n.lineLimit && old->truncation == n.truncation
            && old->selectable == n.selectable && old->underline == n.underline
            && old->lineSpacing == n.lineSpacing && old->minimumScaleFactor == n.minimumScaleFactor
            && old->multilineAlignment == n.multilineAlignment) {
            break;
        }
        const QString text = toQString(n.text);
        if (t->text() != text) {
            t->setText(text);
            // Assistive tools are told only when the shown text really changed.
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
        // A line limit above one also wraps: lineLimit 1 stays on one line, while 3 wraps.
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
        // A wrapping label takes the Minimum vertical policy, so it can grow taller than its hint
        // to fit its wrapped lines.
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
        // Only the first Frame modifier with a height counts. A height alone sets frameHeight, and
        // height with width sets frameSize. A Frame with only a width is skipped, and the search
        // goes on.
        for (const Modifier& mod : n.modifiers) {
            if (const auto* f = std::get_if<mod::Frame>(&mod); f && f->sizing.height && !f->sizing.width) {
                frameHeight = f->sizing.height;
                break;
            } else if (f && f->sizing.height && f->sizing.width) {
                frameSize = QSizeF(*f->sizing.width, *f->sizing.height);
                break;
            }
        }
        const bool fits = n.resizable && n.contentMode == ContentMode::fit;
        // The frame height reaches the image only when it is resizable and fits; otherwise it is
        // cleared.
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
            // The key's first character, upper-cased, becomes the shortcut, and command adds Ctrl;
            // a key of "s" with command gives Ctrl+S.
            const int key = QChar(n.shortcut->key.front()).toUpper().unicode();
            b->setShortcut(QKeySequence(n.shortcut->command ? (Qt::CTRL | Qt::Key(key)) : Qt::Key(key)));
        }
        // Without an explicit label, the button's accessible name is the joined text of its first
        // child.
        if (!n.accessibilityLabel && !n.children.empty()) {
            setName(b, joinedTexts(n.children.front()));
        }
        break;
    }
    case Kind::toggle: {
        auto* s = static_cast<SwitchWidget*>(m.core);
        // A toggle without a getter shows off.
        const bool on = n.isOn.get ? n.isOn.get() : false;
        if (s->isChecked() != on) {
            s->setChecked(on);
        }
        const auto tint = inherited(&node, &Node::tint);
        // The inherited tint colours the switch, or a fixed colour when none is inherited.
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
            // The caret keeps its place, clamped to the new length: at position 5, a new value
            // "abc" puts it at 3.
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
        // Setting the policy lays the area's children out again, even an unchanged one.
        const auto bars = n.showsIndicators ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
        if (area->verticalScrollBarPolicy() != bars) {
            area->setVerticalScrollBarPolicy(bars);
        }
        break;
    }
    case Kind::spacer:
        break; // sized by its stack in arrangeStack
    case Kind::divider:
        // The divider is a rectangle filled with translucent white, with no stroke.
        static_cast<ShapeWidget*>(m.core)->set(
            Shape::rectangle(), QColor(255, 255, 255, 31), std::nullopt, 0);
        break;
    case Kind::progress:
        static_cast<SpinnerWidget*>(m.core)->setSmall(n.controlSize == ControlSize::small);
        break;
    case Kind::movie: {
        auto* movie = static_cast<MovieWidget*>(m.core);
        // A supplied player wins; otherwise a positive breathDepth chooses breathing, and anything
        // else loops the movie named by text.
        if (n.player) {
            movie->setPlayer(n.player);
        } else if (n.breathDepth > 0) {
            movie->breathe(n.text, n.breathDepth, n.breath, n.playing);
        } else {
            movie->loop(n.text, n.playing);
        }
        break;
    }
    case Kind::shape: {
        std::optional<QColor> fill;
        // A gradient leaves the solid fill empty. An explicit fill colour is used next. With
        // neither fill nor stroke the shape takes the foreground colour, while a stroke alone
        // draws only an outline.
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

    // Stored for the next call's no-change check on text.
    m.font = font;
    m.color = color;
    // Modifiers are reapplied only on the first pass or when they changed, and doing so counts as
    // a policy change.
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

} // namespace nocturo::ui
