/*
 * Builds view descriptions as immutable nodes shared by pointer, and applies modifiers to them
 * with copy on write. Each constructor function fills a fresh Node through build and wraps it.
 * Each modifier takes the view as an rvalue, gets a writable node from mut, edits fields and hands
 * the view back, so a chain such as Text(t).font(f).padding(4) moves one pointer along. Empty
 * views share one static node, and a null pointer is turned into that node, so node_ is never
 * null.
 */
#include "ui/View.h"

namespace nocturo::ui {

namespace {

// One node serves every empty view. Copies only raise its count, and mut clones it before any
// change, so the shared node stays default.
std::shared_ptr<const Node> emptyNode()
{
    static const auto node = std::make_shared<const Node>();
    return node;
}

View make(Node node)
{
    return View(std::make_shared<const Node>(std::move(node)));
}

} // namespace

View::View()
    : node_(emptyNode())
{
}

// A null pointer becomes the shared empty node, so node() and kind() can dereference without
// checking.
View::View(std::shared_ptr<const Node> node)
    : node_(node ? std::move(node) : emptyNode())
{
}

Node& View::mut()
{
    // Copy on write: views are values, and a node may be shared by several trees.
    if (node_.use_count() != 1) {
        node_ = std::make_shared<const Node>(*node_);
    }
    return const_cast<Node&>(*node_);
}

// Each modifier is an rvalue member: it edits the node obtained from mut and moves the view out. A
// chain therefore passes one pointer along and copies a node only when another view shares it.
#define NOCTURO_MODIFIER(signature, ...)                                                                     \
    View View::signature&&                                                                                   \
    {                                                                                                        \
        Node& n = mut();                                                                                     \
        __VA_ARGS__;                                                                                         \
        (void)n;                                                                                             \
        return std::move(*this);                                                                             \
    }

// List modifiers append, so they stack in writing order. The field modifiers below overwrite,
// except three: opacity multiplies (0.5 then 0.5 gives 0.25), disabled only ever turns on, and
// wrapping also clears an earlier lineLimit. Opacity and animation calls share the orders counter,
// and each animation records how many list modifiers precede it. In .opacity(0.5).animation(a),
// the rule's order 2 exceeds opacityOrder 1, so the opacity falls within its scope.
NOCTURO_MODIFIER(padding(double all), n.modifiers.push_back(mod::Padding { EdgeInsets::all(all) }))
NOCTURO_MODIFIER(padding(EdgeInsets insets), n.modifiers.push_back(mod::Padding { insets }))
NOCTURO_MODIFIER(frame(FrameSpec sizing), n.modifiers.push_back(mod::Frame { sizing }))
NOCTURO_MODIFIER(background(Shape shape, Color fill), n.modifiers.push_back(mod::Background { shape, fill }))
NOCTURO_MODIFIER(strokeBorder(Shape shape, Color color, double width),
    n.modifiers.push_back(mod::Stroke { shape, color, width }))
NOCTURO_MODIFIER(clipShape(Shape shape), n.modifiers.push_back(mod::Clip { shape }))
NOCTURO_MODIFIER(shadow(Color color, double radius, double x, double y),
    n.modifiers.push_back(mod::Shadow { color, radius, x, y }))
NOCTURO_MODIFIER(
    fixedSize(bool horizontal, bool vertical), n.modifiers.push_back(mod::FixedSize { horizontal, vertical }))
NOCTURO_MODIFIER(rotation(double degrees), n.modifiers.push_back(mod::Rotation { degrees }))
NOCTURO_MODIFIER(relativeWidth(double fraction, double minimum),
    n.modifiers.push_back(mod::RelativeWidth { fraction, minimum }))
NOCTURO_MODIFIER(offset(double x, double y), n.modifiers.push_back(mod::Offset { x, y }))
NOCTURO_MODIFIER(
    scaleEffect(double factor, Alignment anchor), n.modifiers.push_back(mod::Scale { factor, anchor }))

NOCTURO_MODIFIER(font(Font f), n.font = f)
NOCTURO_MODIFIER(foreground(Color c), n.foreground = c)
NOCTURO_MODIFIER(tint(Color c), n.tint = c)
NOCTURO_MODIFIER(darkScheme(), n.darkScheme = true)
NOCTURO_MODIFIER(controlSize(ControlSize size), n.controlSize = size)

NOCTURO_MODIFIER(lineLimit(std::optional<int> lines), n.lineLimit = lines)
NOCTURO_MODIFIER(truncation(Truncation t), n.truncation = t)
NOCTURO_MODIFIER(wrapping(), n.wraps = true; n.lineLimit.reset())
NOCTURO_MODIFIER(selectable(), n.selectable = true)
NOCTURO_MODIFIER(tracking(double points), n.tracking = points)
NOCTURO_MODIFIER(minimumScaleFactor(double factor), n.minimumScaleFactor = factor)
NOCTURO_MODIFIER(lineSpacing(double points), n.lineSpacing = points)
NOCTURO_MODIFIER(multilineTextAlignment(HAlignment alignment), n.multilineAlignment = alignment)
NOCTURO_MODIFIER(underline(), n.underline = true)

NOCTURO_MODIFIER(resizable(ContentMode mode, Interpolation interpolation), n.resizable = true;
                 n.contentMode = mode; n.interpolation = interpolation)

NOCTURO_MODIFIER(fill(Color c), n.fill = c)
NOCTURO_MODIFIER(stroke(Color c, double width), n.strokeColor = c; n.strokeWidth = width)
NOCTURO_MODIFIER(fill(Gradient g), n.gradient = std::move(g))

NOCTURO_MODIFIER(onSubmit(Action a), n.onSubmit = std::move(a))
NOCTURO_MODIFIER(menuIndicatorHidden(), n.menuIndicator = false)
NOCTURO_MODIFIER(showsIndicators(bool shows), n.showsIndicators = shows)
NOCTURO_MODIFIER(contentShapeFull(), n.fullHitArea = true)
NOCTURO_MODIFIER(contextMenu(std::vector<MenuItem> items), n.contextMenu = std::move(items))
NOCTURO_MODIFIER(onExitCommand(Action a), n.onExitCommand = std::move(a))

NOCTURO_MODIFIER(opacity(double o), n.opacity *= o; n.opacityOrder = ++n.orders)
NOCTURO_MODIFIER(disabled(bool d), n.disabled = n.disabled || d)
NOCTURO_MODIFIER(help(std::string tooltip), n.tooltip = std::move(tooltip))
NOCTURO_MODIFIER(accessibilityLabel(std::string label), n.accessibilityLabel = std::move(label))
NOCTURO_MODIFIER(accessibilityHint(std::string hint), n.accessibilityHint = std::move(hint))
NOCTURO_MODIFIER(accessibilityHidden(bool hidden), n.accessibilityHidden = hidden)
NOCTURO_MODIFIER(accessibilityElement(AccessibilityChildren children), n.accessibilityChildren = children)
NOCTURO_MODIFIER(accessibilityUpdatesFrequently(), n.updatesFrequently = true)
NOCTURO_MODIFIER(accessibilityExpanded(bool expanded), n.accessibilityExpanded = expanded)
NOCTURO_MODIFIER(accessibilityProgress(double fraction), n.accessibilityProgress = fraction)
NOCTURO_MODIFIER(accessibilityImage(), n.accessibilityImage = true)
NOCTURO_MODIFIER(keyboardShortcut(std::string key, bool command),
    n.shortcut = KeyboardShortcut { std::move(key), command })
NOCTURO_MODIFIER(key(std::string k), n.key = std::move(k))
NOCTURO_MODIFIER(onAppear(Action a), n.onAppear = std::move(a))
NOCTURO_MODIFIER(onDisappear(Action a), n.onDisappear = std::move(a))
NOCTURO_MODIFIER(task(TaskMaker make), n.task = std::move(make))
NOCTURO_MODIFIER(transition(Transition t), n.transition = t)
NOCTURO_MODIFIER(
    transitionScale(double factor, Alignment anchor), n.transitionScale = mod::Scale { factor, anchor })
NOCTURO_MODIFIER(
    animation(Animation a), n.animations.push_back({ a, std::nullopt, n.modifiers.size(), ++n.orders }))
NOCTURO_MODIFIER(animation(Animation a, std::string value),
    n.animations.push_back({ a, std::move(value), n.modifiers.size(), ++n.orders }))

#undef NOCTURO_MODIFIER

View Empty()
{
    // Shares the static empty node instead of allocating one.
    return View();
}

namespace {

// Builds a node of `kind`, lets `set` fill in its content, and wraps it as a view.
template <typename F> View build(Kind kind, std::vector<View> children, F&& set)
{
    // The children are moved in before set runs, so set fills only the fields specific to the
    // kind. Because set is called within this call, the callers' lambdas can capture their
    // parameters by reference and move from them.
    Node n;
    n.kind = kind;
    n.children = std::move(children);
    set(n);
    return make(std::move(n));
}

} // namespace

View VStack(VStackSpec sizing, std::vector<View> children)
{
    // The spec's alignment lands in hAlignment for a vertical stack and in vAlignment for a
    // horizontal one; the other alignment fields keep their defaults.
    return build(Kind::vstack, std::move(children), [&](Node& n) {
        n.hAlignment = sizing.alignment;
        n.spacing = sizing.spacing;
    });
}

View HStack(HStackSpec sizing, std::vector<View> children)
{
    return build(Kind::hstack, std::move(children), [&](Node& n) {
        n.vAlignment = sizing.alignment;
        n.spacing = sizing.spacing;
    });
}

View ZStack(Alignment alignment, std::vector<View> children)
{
    return build(Kind::zstack, std::move(children), [&](Node& n) { n.alignment = alignment; });
}

View Text(std::string text)
{
    return build(Kind::text, {}, [&](Node& n) { n.text = std::move(text); });
}

// The path shares the text field with text content, symbol names and placeholders; the kind tells
// which one it is.
View Image(std::string path)
{
    return build(Kind::image, {}, [&](Node& n) { n.text = std::move(path); });
}

View Image(std::shared_ptr<const Bitmap> bitmap)
{
    return build(Kind::image, {}, [&](Node& n) { n.bitmap = std::move(bitmap); });
}

View LoopingMovie(std::string path, bool playing)
{
    return build(Kind::movie, {}, [&](Node& n) {
        n.text = std::move(path);
        n.playing = playing;
    });
}

View BreathingImage(std::string path, int depth, Animation breath, bool breathing)
{
    // A breathing image is also a movie node. Its breathDepth and breath set it apart from a
    // looping movie, and its playing flag carries the breathing switch.
    return build(Kind::movie, {}, [&](Node& n) {
        n.text = std::move(path);
        n.playing = breathing;
        n.breathDepth = depth;
        n.breath = breath;
    });
}

View OneShotMovie(std::shared_ptr<MoviePlayer> player)
{
    return build(Kind::movie, {}, [&](Node& n) { n.player = std::move(player); });
}

View Symbol(std::string name)
{
    return build(Kind::symbol, {}, [&](Node& n) { n.text = std::move(name); });
}

View Button(View label, Action action)
{
    // The label becomes the button's only child, so it is mounted and reconciled like any other
    // child view.
    return build(Kind::button, { std::move(label) }, [&](Node& n) { n.action = std::move(action); });
}

View Button(std::string title, Action action)
{
    return Button(Text(std::move(title)), std::move(action));
}

View Label(std::string title, std::string symbol)
{
    // Label has no node kind of its own: it is a horizontal stack of the symbol, then the text, 4
    // points apart.
    return HStack({ .spacing = 4 }, { Symbol(std::move(symbol)), Text(std::move(title)) });
}

View Toggle(std::string label, Binding<bool> isOn)
{
    return build(Kind::toggle, {}, [&](Node& n) {
        n.text = std::move(label);
        n.isOn = std::move(isOn);
    });
}

View TextField(std::string placeholder, Binding<std::string> value)
{
    return build(Kind::textField, {}, [&](Node& n) {
        n.text = std::move(placeholder);
        n.value = std::move(value);
    });
}

View Menu(View label, std::vector<MenuItem> items)
{
    return build(Kind::menu, { std::move(label) }, [&](Node& n) { n.items = std::move(items); });
}

View ScrollView(View content, bool showsIndicators)
{
    return build(
        Kind::scrollView, { std::move(content) }, [&](Node& n) { n.showsIndicators = showsIndicators; });
}

View Spacer(std::optional<double> minLength)
{
    // With no minimum given, minLength stays empty, which is distinct from a minimum of 0.
    return build(Kind::spacer, {}, [&](Node& n) { n.minLength = minLength; });
}

View Divider()
{
    // Divider and progress carry nothing but their kind, so the setter does nothing.
    return build(Kind::divider, {}, [](Node&) {});
}

View ProgressView()
{
    return build(Kind::progress, {}, [](Node&) {});
}

View ShapeView(Shape shape)
{
    return build(Kind::shape, {}, [&](Node& n) { n.shape = shape; });
}

} // namespace nocturo::ui
