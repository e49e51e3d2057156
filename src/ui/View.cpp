#include "ui/View.h"

namespace nocturo::ui {

namespace {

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

#define NOCTURO_MODIFIER(signature, ...)                                                                     \
    View View::signature&&                                                                                   \
    {                                                                                                        \
        Node& n = mut();                                                                                     \
        __VA_ARGS__;                                                                                         \
        (void)n;                                                                                             \
        return std::move(*this);                                                                             \
    }

NOCTURO_MODIFIER(padding(double all), n.modifiers.push_back(mod::Padding { EdgeInsets::all(all) }))
NOCTURO_MODIFIER(padding(EdgeInsets insets), n.modifiers.push_back(mod::Padding { insets }))
NOCTURO_MODIFIER(frame(FrameSpec spec), n.modifiers.push_back(mod::Frame { spec }))
NOCTURO_MODIFIER(background(Shape shape, Color fill), n.modifiers.push_back(mod::Background { shape, fill }))
NOCTURO_MODIFIER(strokeBorder(Shape shape, Color color, double width),
    n.modifiers.push_back(mod::Stroke { shape, color, width }))
NOCTURO_MODIFIER(clipShape(Shape shape), n.modifiers.push_back(mod::Clip { shape }))
NOCTURO_MODIFIER(shadow(Color color, double radius, double x, double y),
    n.modifiers.push_back(mod::Shadow { color, radius, x, y }))
NOCTURO_MODIFIER(
    fixedSize(bool horizontal, bool vertical), n.modifiers.push_back(mod::FixedSize { horizontal, vertical }))
NOCTURO_MODIFIER(rotation(double degrees), n.modifiers.push_back(mod::Rotation { degrees }))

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

NOCTURO_MODIFIER(resizable(ContentMode mode, Interpolation interpolation), n.resizable = true;
                 n.contentMode = mode; n.interpolation = interpolation)

NOCTURO_MODIFIER(fill(Color c), n.fill = c)
NOCTURO_MODIFIER(stroke(Color c, double width), n.strokeColor = c; n.strokeWidth = width)

NOCTURO_MODIFIER(onSubmit(Action a), n.onSubmit = std::move(a))
NOCTURO_MODIFIER(menuIndicatorHidden(), n.menuIndicator = false)
NOCTURO_MODIFIER(showsIndicators(bool shows), n.showsIndicators = shows)
NOCTURO_MODIFIER(contentShapeFull(), n.fullHitArea = true)

NOCTURO_MODIFIER(opacity(double o), n.opacity *= o)
NOCTURO_MODIFIER(disabled(bool d), n.disabled = n.disabled || d)
NOCTURO_MODIFIER(help(std::string tooltip), n.tooltip = std::move(tooltip))
NOCTURO_MODIFIER(accessibilityLabel(std::string label), n.accessibilityLabel = std::move(label))
NOCTURO_MODIFIER(accessibilityHint(std::string hint), n.accessibilityHint = std::move(hint))
NOCTURO_MODIFIER(accessibilityHidden(bool hidden), n.accessibilityHidden = hidden)
NOCTURO_MODIFIER(accessibilityElement(AccessibilityChildren children), n.accessibilityChildren = children)
NOCTURO_MODIFIER(accessibilityUpdatesFrequently(), n.updatesFrequently = true)
NOCTURO_MODIFIER(keyboardShortcut(std::string key, bool command),
    n.shortcut = KeyboardShortcut { std::move(key), command })
NOCTURO_MODIFIER(key(std::string k), n.key = std::move(k))
NOCTURO_MODIFIER(onAppear(Action a), n.onAppear = std::move(a))
NOCTURO_MODIFIER(onDisappear(Action a), n.onDisappear = std::move(a))
NOCTURO_MODIFIER(task(TaskMaker make), n.task = std::move(make))
NOCTURO_MODIFIER(transition(Transition t), n.transition = t)
NOCTURO_MODIFIER(animation(Animation a), n.animation = a)

#undef NOCTURO_MODIFIER

View Empty()
{
    return View();
}

View VStack(VStackSpec spec, std::vector<View> children)
{
    Node n;
    n.kind = Kind::vstack;
    n.hAlignment = spec.alignment;
    n.spacing = spec.spacing;
    n.children = std::move(children);
    return make(std::move(n));
}

View HStack(HStackSpec spec, std::vector<View> children)
{
    Node n;
    n.kind = Kind::hstack;
    n.vAlignment = spec.alignment;
    n.spacing = spec.spacing;
    n.children = std::move(children);
    return make(std::move(n));
}

View ZStack(Alignment alignment, std::vector<View> children)
{
    Node n;
    n.kind = Kind::zstack;
    n.alignment = alignment;
    n.children = std::move(children);
    return make(std::move(n));
}

View Text(std::string text)
{
    Node n;
    n.kind = Kind::text;
    n.text = std::move(text);
    return make(std::move(n));
}

View Image(std::string path)
{
    Node n;
    n.kind = Kind::image;
    n.text = std::move(path);
    return make(std::move(n));
}

View Symbol(std::string name)
{
    Node n;
    n.kind = Kind::symbol;
    n.text = std::move(name);
    return make(std::move(n));
}

View Button(View label, Action action)
{
    Node n;
    n.kind = Kind::button;
    n.children = { std::move(label) };
    n.action = std::move(action);
    return make(std::move(n));
}

View Button(std::string title, Action action)
{
    return Button(Text(std::move(title)), std::move(action));
}

View Label(std::string title, std::string symbol)
{
    return HStack({ .spacing = 4 }, { Symbol(std::move(symbol)), Text(std::move(title)) });
}

View Toggle(std::string label, Binding<bool> isOn)
{
    Node n;
    n.kind = Kind::toggle;
    n.text = std::move(label);
    n.isOn = std::move(isOn);
    return make(std::move(n));
}

View TextField(std::string placeholder, Binding<std::string> value)
{
    Node n;
    n.kind = Kind::textField;
    n.text = std::move(placeholder);
    n.value = std::move(value);
    return make(std::move(n));
}

View Menu(View label, std::vector<MenuItem> items)
{
    Node n;
    n.kind = Kind::menu;
    n.children = { std::move(label) };
    n.items = std::move(items);
    return make(std::move(n));
}

View ScrollView(View content, bool showsIndicators)
{
    Node n;
    n.kind = Kind::scrollView;
    n.children = { std::move(content) };
    n.showsIndicators = showsIndicators;
    return make(std::move(n));
}

View Spacer(std::optional<double> minLength)
{
    Node n;
    n.kind = Kind::spacer;
    n.minLength = minLength;
    return make(std::move(n));
}

View Divider()
{
    Node n;
    n.kind = Kind::divider;
    return make(std::move(n));
}

View ProgressView()
{
    Node n;
    n.kind = Kind::progress;
    return make(std::move(n));
}

View ShapeView(Shape shape)
{
    Node n;
    n.kind = Kind::shape;
    n.shape = shape;
    return make(std::move(n));
}

} // namespace nocturo::ui
