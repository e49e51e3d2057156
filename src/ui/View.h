#pragma once

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "async/Task.h"
#include "ui/Animation.h"
#include "ui/Bitmap.h"
#include "ui/Color.h"
#include "ui/Movie.h"

namespace nocturo::ui {

// A view is a value description of a piece of interface, rebuilt from the models whenever they change.
// The renderer (ui/qt) turns it into widgets; tests read it through ui::Inspection.

inline constexpr double infinity = std::numeric_limits<double>::infinity();

using Action = std::function<void()>;

template <typename T> struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;

    static Binding constant(T value)
    {
        return { [value] { return value; }, [](T) {} };
    }
    // Binds to a variable that outlives every view built from it (a model's field, a view-state flag).
    static Binding to(T& variable)
    {
        return { [&variable] { return variable; }, [&variable](T v) { variable = std::move(v); } };
    }
};

enum class HAlignment { leading, center, trailing };
enum class VAlignment { top, center, bottom, firstTextBaseline };

struct Alignment {
    HAlignment horizontal = HAlignment::center;
    VAlignment vertical = VAlignment::center;

    static constexpr Alignment center() { return {}; }
    static constexpr Alignment leading() { return { HAlignment::leading, VAlignment::center }; }
    static constexpr Alignment trailing() { return { HAlignment::trailing, VAlignment::center }; }
    static constexpr Alignment top() { return { HAlignment::center, VAlignment::top }; }
    static constexpr Alignment topLeading() { return { HAlignment::leading, VAlignment::top }; }
    static constexpr Alignment topTrailing() { return { HAlignment::trailing, VAlignment::top }; }
    static constexpr Alignment bottomLeading() { return { HAlignment::leading, VAlignment::bottom }; }
    static constexpr Alignment bottom() { return { HAlignment::center, VAlignment::bottom }; }
    static constexpr Alignment bottomTrailing() { return { HAlignment::trailing, VAlignment::bottom }; }
    friend constexpr bool operator==(const Alignment&, const Alignment&) = default;
};

enum class Weight { regular, medium, semibold, bold, heavy };
enum class Design { standard, rounded, monospaced };

struct Font {
    double size = 13;
    Weight weight = Weight::regular;
    Design design = Design::standard;
    bool monospacedDigits = false;

    static Font system(double size, Weight weight = Weight::regular, Design design = Design::standard)
    {
        return { size, weight, design, false };
    }
    Font withMonospacedDigits() const
    {
        Font f = *this;
        f.monospacedDigits = true;
        return f;
    }
    friend bool operator==(const Font&, const Font&) = default;
};

struct Shape {
    enum class Kind { rectangle, roundedRectangle, capsule, circle, unevenRoundedRectangle };
    Kind kind = Kind::rectangle;
    double cornerRadius = 0;
    bool continuous = false;
    // An uneven rounded rectangle's radii: top leading, top trailing, bottom trailing, bottom leading.
    std::array<double, 4> cornerRadii {};

    static Shape rectangle() { return {}; }
    static Shape roundedRectangle(double radius, bool continuous = true)
    {
        return { Kind::roundedRectangle, radius, continuous };
    }
    static Shape capsule(bool continuous = true) { return { Kind::capsule, 0, continuous }; }
    static Shape unevenRoundedRectangle(
        double topLeading, double topTrailing, double bottomTrailing, double bottomLeading)
    {
        return { Kind::unevenRoundedRectangle, 0, true,
            { topLeading, topTrailing, bottomTrailing, bottomLeading } };
    }
    static Shape circle() { return { Kind::circle, 0, false }; }
    friend bool operator==(const Shape&, const Shape&) = default;
};

struct EdgeInsets {
    double top = 0;
    double leading = 0;
    double bottom = 0;
    double trailing = 0;

    static EdgeInsets all(double v) { return { v, v, v, v }; }
    static EdgeInsets horizontal(double v) { return { 0, v, 0, v }; }
    static EdgeInsets vertical(double v) { return { v, 0, v, 0 }; }
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

struct FrameSpec {
    std::optional<double> width;
    std::optional<double> height;
    std::optional<double> minWidth;
    std::optional<double> maxWidth;
    std::optional<double> minHeight;
    std::optional<double> maxHeight;
    Alignment alignment;
    friend bool operator==(const FrameSpec&, const FrameSpec&) = default;
};

// Layout and decoration modifiers apply in the order they were written.
namespace mod {
struct Padding {
    EdgeInsets insets;
    friend bool operator==(const Padding&, const Padding&) = default;
};
struct Frame {
    FrameSpec sizing;
    friend bool operator==(const Frame&, const Frame&) = default;
};
struct Background {
    Shape shape;
    Color fill;
    friend bool operator==(const Background&, const Background&) = default;
};
// A border drawn inside the shape's edge.
struct Stroke {
    Shape shape;
    Color color;
    double width = 1;
    friend bool operator==(const Stroke&, const Stroke&) = default;
};
struct Clip {
    Shape shape;
    friend bool operator==(const Clip&, const Clip&) = default;
};
struct Shadow {
    Color color;
    double radius = 0;
    double x = 0;
    double y = 0;
    friend bool operator==(const Shadow&, const Shadow&) = default;
};
struct FixedSize {
    bool horizontal = false;
    bool vertical = false;
    friend bool operator==(const FixedSize&, const FixedSize&) = default;
};
struct Rotation {
    double degrees = 0;
    friend bool operator==(const Rotation&, const Rotation&) = default;
};
// Takes `fraction` of the width its container offers, from the leading edge, never less than `minimum`
// (a fraction that is not a number gives the minimum).
struct RelativeWidth {
    double fraction = 1;
    double minimum = 0;
    friend bool operator==(const RelativeWidth&, const RelativeWidth&) = default;
};
// Moves the drawing by (x, y) points (y down) without moving its place in the layout.
struct Offset {
    double x = 0;
    double y = 0;
    friend bool operator==(const Offset&, const Offset&) = default;
};
// Scales the drawing around `anchor` without changing its place in the layout.
struct Scale {
    double factor = 1;
    Alignment anchor;
    friend bool operator==(const Scale&, const Scale&) = default;
};
} // namespace mod

using Modifier = std::variant<mod::Padding, mod::Frame, mod::Background, mod::Stroke, mod::Clip, mod::Shadow,
    mod::FixedSize, mod::Rotation, mod::RelativeWidth, mod::Offset, mod::Scale>;

// A gradient filling a shape: colours spaced evenly from start to end. Points are unit points of the
// shape's rectangle ((0, 0) top leading, (1, 1) bottom trailing); radial radii are in points.
struct Gradient {
    enum class Kind { linear, radial };
    Kind kind = Kind::linear;
    std::vector<Color> colors;
    double startX = 0.5;
    double startY = 0; // linear: start point; radial: centre
    double endX = 0.5;
    double endY = 1;
    double startRadius = 0;
    double endRadius = 0;
    friend bool operator==(const Gradient&, const Gradient&) = default;
};

enum class Kind {
    empty,
    vstack,
    hstack,
    zstack,
    text,
    image,
    symbol,
    button,
    toggle,
    textField,
    menu,
    scrollView,
    spacer,
    divider,
    progress,
    shape,
    movie,
};

enum class Truncation { tail, middle, head };
enum class ContentMode { fit, fill };
enum class Interpolation { smooth, nearest };
enum class ControlSize { regular, small };
enum class Transition { none, opacity };
enum class AccessibilityChildren { keep, combine, ignore };

// Animates the changes of a view's animatable values (opacity, offset, scale), and those of the views
// inside it that have no animation of their own. With a value, only the renders in which that value
// changed animate, as when one view moves for several reasons, each at its own pace.
struct AnimationRule {
    Animation animation;
    std::optional<std::string> value;
    // Like the other modifiers it reaches what was written before it: the first `scope` modifiers,
    // and the opacity when that was set earlier (`order` counts the opacity and animation calls).
    std::size_t scope = 0;
    int order = 0;
    friend bool operator==(const AnimationRule&, const AnimationRule&) = default;
};

struct KeyboardShortcut {
    std::string key; // a single character, e.g. "q"
    bool command = true;
    friend bool operator==(const KeyboardShortcut&, const KeyboardShortcut&) = default;
};

struct MenuItem {
    std::string id;
    std::string title;
    Action action;
};

// Makes the work of a `task` modifier; called each time the view appears.
using TaskMaker = std::function<async::Task<void>()>;

class View;

struct Node {
    Kind kind = Kind::empty;

    // Content of the kind.
    std::vector<View> children; // stacks, scroll view (one), button label (one), menu label (one)
    std::optional<double> spacing; // stacks
    HAlignment hAlignment = HAlignment::center; // vstack
    VAlignment vAlignment = VAlignment::center; // hstack
    Alignment alignment; // zstack
    std::string text; // text, symbol name, image resource path, text field placeholder
    std::shared_ptr<const Bitmap> bitmap; // image drawn from pixels instead of a file
    std::shared_ptr<MoviePlayer> player; // one-shot movie
    bool playing = false; // looping movie: plays, or stands still on one frame
    // Breathing image (a looping movie made from the image at `text`): how far it sinks, in whole
    // points, and the ease of one way; it rises again the same way, without end.
    int breathDepth = 0;
    Animation breath;
    std::optional<int> lineLimit;
    Truncation truncation = Truncation::tail;
    bool wraps = false;
    bool selectable = false;
    bool underline = false; // text
    double tracking = 0;
    double minimumScaleFactor = 1;
    double lineSpacing = 0; // text: added between its lines
    HAlignment multilineAlignment = HAlignment::leading; // text: where each of several lines stands
    bool resizable = false;
    ContentMode contentMode = ContentMode::fit;
    Interpolation interpolation = Interpolation::smooth;
    Action action; // button
    Binding<bool> isOn; // toggle
    Binding<std::string> value; // text field
    Action onSubmit; // text field
    std::vector<MenuItem> items; // menu
    std::vector<MenuItem> contextMenu; // any view: offered on a secondary click
    Action onExitCommand; // any view: Escape pressed while the keyboard is inside it
    bool showsIndicators = true; // scroll view
    bool menuIndicator = true;
    std::optional<double> minLength; // spacer
    Shape shape; // shape
    std::optional<Color> fill; // shape
    std::optional<Gradient> gradient; // shape, in place of the fill
    std::optional<Color> strokeColor; // shape, inner stroke
    double strokeWidth = 1;
    ControlSize controlSize = ControlSize::regular;

    // Environment values, inherited by the subtree unless set again below.
    std::optional<Font> font;
    std::optional<Color> foreground;
    std::optional<Color> tint;
    bool darkScheme = false;

    std::vector<Modifier> modifiers;
    double opacity = 1;
    bool disabled = false;
    std::string tooltip;
    std::optional<std::string> accessibilityLabel;
    std::optional<std::string> accessibilityHint;
    bool accessibilityHidden = false;
    bool updatesFrequently = false;
    // A control that opens and closes what follows it (a section header): read as expanded or not.
    std::optional<bool> accessibilityExpanded;
    // A meter: read as a progress bar at this fraction (0 to 1) of its whole.
    std::optional<double> accessibilityProgress;
    // Read as one picture under its label, whatever it is drawn with (texts too).
    bool accessibilityImage = false;
    AccessibilityChildren accessibilityChildren = AccessibilityChildren::keep;
    std::optional<KeyboardShortcut> shortcut;
    std::string key;
    bool fullHitArea = false;
    Action onAppear;
    Action onDisappear;
    TaskMaker task;
    Transition transition = Transition::none;
    std::optional<mod::Scale> transitionScale; // with the transition: grows from this factor as it comes
    std::vector<AnimationRule> animations; // the innermost that applies wins
    int opacityOrder = 0; // see AnimationRule::order
    int orders = 0;

    // Whether the two hand the same environment values down to the views inside them.
    bool sameEnvironment(const Node& other) const
    {
        return font == other.font && foreground == other.foreground && tint == other.tint
            && darkScheme == other.darkScheme;
    }
};

class View {
public:
    View();
    explicit View(std::shared_ptr<const Node> node);

    const Node& node() const { return *node_; }
    Kind kind() const { return node_->kind; }
    bool isEmpty() const { return node_->kind == Kind::empty; }
    const std::vector<View>& children() const { return node_->children; }
    // The very same description (a view kept and handed out again), not merely an equal one.
    bool sameAs(const View& other) const { return node_ == other.node_; }

    // Layout and decoration, in writing order.
    View padding(double all) &&;
    View padding(EdgeInsets insets) &&;
    View frame(FrameSpec sizing) &&;
    View background(Shape shape, Color fill) &&;
    View strokeBorder(Shape shape, Color color, double width = 1) &&;
    View clipShape(Shape shape) &&;
    View shadow(Color color, double radius, double x = 0, double y = 0) &&;
    View fixedSize(bool horizontal, bool vertical) &&;
    View rotation(double degrees) &&;
    View relativeWidth(double fraction, double minimum = 0) &&;
    View offset(double x, double y) &&;
    View scaleEffect(double factor, Alignment anchor = Alignment::center()) &&;

    // Environment.
    View font(Font f) &&;
    View foreground(Color c) &&;
    View tint(Color c) &&;
    View darkScheme() &&;
    View controlSize(ControlSize size) &&;

    // Text.
    View lineLimit(std::optional<int> lines) &&;
    View truncation(Truncation t) &&;
    View wrapping() &&; // grows vertically as needed, free horizontally
    View selectable() &&;
    View tracking(double points) &&;
    View minimumScaleFactor(double factor) &&;
    View lineSpacing(double points) &&;
    View multilineTextAlignment(HAlignment alignment) &&;
    View underline() &&;

    // Images.
    View resizable(
        ContentMode mode = ContentMode::fit, Interpolation interpolation = Interpolation::smooth) &&;

    // Shapes.
    View fill(Color c) &&;
    View stroke(Color c, double width = 1) &&;
    View fill(Gradient g) &&;

    // Controls.
    View onSubmit(Action a) &&;
    View menuIndicatorHidden() &&;
    View showsIndicators(bool shows) &&;
    View contentShapeFull() &&;
    // Items offered on a secondary click (a right-click) on the view.
    View contextMenu(std::vector<MenuItem> items) &&;
    // Called when Escape is pressed while the keyboard focus is inside the view and nothing inside
    // took the key; an empty action lets Escape go on.
    View onExitCommand(Action a) &&;

    View opacity(double o) &&;
    View disabled(bool d = true) &&;
    View help(std::string tooltip) &&;
    View accessibilityLabel(std::string label) &&;
    View accessibilityHint(std::string hint) &&;
    View accessibilityHidden(bool hidden = true) &&;
    View accessibilityElement(AccessibilityChildren children) &&;
    View accessibilityUpdatesFrequently() &&;
    View accessibilityExpanded(bool expanded) &&;
    View accessibilityProgress(double fraction) &&;
    View accessibilityImage() &&;
    View keyboardShortcut(std::string key, bool command = true) &&;
    View key(std::string k) &&;
    View onAppear(Action a) &&;
    View onDisappear(Action a) &&;
    // Work started on a later turn when the view appears, and cancelled when it disappears. Write the
    // coroutine as a function or member taking its arguments by value, never as a capturing lambda.
    View task(TaskMaker make) &&;
    View transition(Transition t) &&;
    // Adds to the transition a scale from `factor` around `anchor` as the view comes (and back as it goes).
    View transitionScale(double factor, Alignment anchor) &&;
    View animation(Animation a) &&;
    // Animates only the renders in which `value` differs from the one before.
    View animation(Animation a, std::string value) &&;

    // Modifiers take the view by value (`View(kept).padding(4)` for a view kept in a variable).
private:
    Node& mut();
    std::shared_ptr<const Node> node_;
};

struct VStackSpec {
    HAlignment alignment = HAlignment::center;
    std::optional<double> spacing;
};
struct HStackSpec {
    VAlignment alignment = VAlignment::center;
    std::optional<double> spacing;
};

View Empty();
View VStack(VStackSpec sizing, std::vector<View> children);
View HStack(HStackSpec sizing, std::vector<View> children);
View ZStack(Alignment alignment, std::vector<View> children);
View Text(std::string text);
// An image file; `path` is a full path (see ui::Resources) or empty for the empty image.
View Image(std::string path);
// An image drawn from pixels (a generated QR code); its natural size is one point per pixel.
View Image(std::shared_ptr<const Bitmap> bitmap);
// A movie file played in an endless, muted loop with its alpha channel, fitted to its frame keeping its
// proportions; while `playing` is false it stands still on one frame. A new path switches the movie;
// other updates only play or pause. It never takes a click.
View LoopingMovie(std::string path, bool playing);
// The image at `path`, fitted into its frame less `depth` points at the bottom; while `breathing` it
// sinks by `depth` points and rises again with `breath` (each way), without end, exactly as the same
// image moved by an offset animated that way would, by whole points. Drawn as a loop made once per size
// (so the X server can play it like a movie's); it never takes a click.
View BreathingImage(std::string path, int depth, Animation breath, bool breathing);
// The player's movie, filling its frame (cropping what overflows). It never takes a click.
View OneShotMovie(std::shared_ptr<MoviePlayer> player);
// A named symbol from the project's own small icon set (see ui::Symbols).
View Symbol(std::string name);
View Button(View label, Action action);
View Button(std::string title, Action action);
// A title with an icon in front of it, as an icon-and-title label.
View Label(std::string title, std::string symbol);
View Toggle(std::string label, Binding<bool> isOn);
View TextField(std::string placeholder, Binding<std::string> value);
View Menu(View label, std::vector<MenuItem> items);
View ScrollView(View content, bool showsIndicators = true);
View Spacer(std::optional<double> minLength = std::nullopt);
View Divider();
View ProgressView();
View ShapeView(Shape shape);

// `view` while `condition` holds, nothing otherwise. The empty view keeps its place among its siblings, so
// the views after it keep their identity when it comes and goes; it takes no space.
inline View when(bool condition, View view)
{
    return condition ? std::move(view) : Empty();
}

} // namespace nocturo::ui
