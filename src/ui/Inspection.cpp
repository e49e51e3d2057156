/*
 * Lets tests read and operate a view tree without a screen. walk flattens the tree depth first
 * into Elements, each carrying the state it inherits from its ancestors and the control enclosing
 * it. The finders return the first match in that order. The actions find a control through its own
 * text or label, or through one of its descendants', then call its action or binding.
 */
#include "ui/Inspection.h"

namespace nocturo::ui {

namespace {

// The kinds a user operates; walk records the nearest such ancestor, so a text inside a button
// leads back to the button.
bool isControl(Kind k)
{
    return k == Kind::button || k == Kind::toggle || k == Kind::textField || k == Kind::menu;
}

// Appends every text view under v, v included, in depth-first order, separated by single spaces;
// views of other kinds add nothing but are searched through.
void joinTexts(const View& v, std::string& out)
{
    if (v.kind() == Kind::text) {
        if (!out.empty()) {
            out += ' ';
        }
        out += v.node().text;
    }
    for (const View& c : v.children()) {
        joinTexts(c, out);
    }
}

// env comes by value as the parent's inherited state, so changes here reach only this view and its
// descendants. An empty view is skipped with everything beneath it.
void walk(const View& v, Element env, std::vector<Element>& out)
{
    if (v.isEmpty()) {
        return;
    }
    const Node& n = v.node();
    env.view = v;
    env.enabled = env.enabled && !n.disabled;
    // Opacities multiply: 0.5 inside 0.5 gives 0.25, and a 0 anywhere above leaves every
    // descendant invisible.
    env.opacity *= n.opacity;
    env.accessibilityHidden = env.accessibilityHidden || n.accessibilityHidden;
    if (n.font) {
        env.font = *n.font;
    }
    if (n.foreground) {
        env.foreground = n.foreground;
    }
    if (isControl(n.kind)) {
        env.control = v;
    }
    out.push_back(env);
    for (std::size_t i = 0; i < v.children().size(); ++i) {
        Element child = env;
        child.path.push_back(i);
        walk(v.children()[i], std::move(child), out);
    }
}

} // namespace

std::string Element::text() const
{
    const Node& n = node();
    switch (n.kind) {
    case Kind::text:
    case Kind::toggle:
        return n.text;
    case Kind::textField:
        return n.value.get ? n.value.get() : std::string();
    case Kind::button:
    case Kind::menu: {
        std::string out;
        joinTexts(view, out);
        return out;
    }
    default:
        return {};
    }
}

std::string Element::accessibilityLabel() const
{
    if (node().accessibilityLabel) {
        return *node().accessibilityLabel;
    }
    // A field without an explicit label is announced by its placeholder text, not by its typed
    // value.
    if (node().kind == Kind::textField) {
        return node().text;
    }
    return text();
}

Inspection::Inspection(std::function<View()> body)
    : body_(std::move(body))
{
}

Inspection::Inspection(View root)
    : body_([root] { return root; })
{
}

std::vector<Element> Inspection::elements() const
{
    std::vector<Element> out;
    walk(body_(), Element {}, out);
    return out;
}

std::optional<Element> Inspection::find(const std::string& text) const
{
    for (Element& e : elements()) {
        const Kind k = e.node().kind;
        // A button's title is found through its text children, and a field matches by its
        // placeholder, not by what was typed.
        if (((k == Kind::text || k == Kind::toggle) && e.node().text == text)
            || (k == Kind::textField && e.node().text == text)) {
            return std::move(e);
        }
    }
    return std::nullopt;
}

std::optional<Element> Inspection::findLabel(const std::string& accessibilityLabel) const
{
    for (Element& e : elements()) {
        if (e.accessibilityLabel() == accessibilityLabel) {
            return std::move(e);
        }
    }
    return std::nullopt;
}

std::optional<Element> Inspection::findKind(Kind kind) const
{
    for (Element& e : elements()) {
        if (e.node().kind == kind) {
            return std::move(e);
        }
    }
    return std::nullopt;
}

Element Inspection::get(const std::string& text) const
{
    if (auto e = find(text)) {
        return *e;
    }
    throw InspectionError("no view shows \"" + text + "\"");
}

Element Inspection::getLabel(const std::string& accessibilityLabel) const
{
    if (auto e = findLabel(accessibilityLabel)) {
        return *e;
    }
    throw InspectionError("no view is labelled \"" + accessibilityLabel + "\"");
}

std::vector<std::string> Inspection::texts() const
{
    std::vector<std::string> out;
    for (const Element& e : elements()) {
        if (e.node().kind == Kind::text) {
            out.push_back(e.node().text);
        }
    }
    return out;
}

// Matches any element inside a control of the asked kind, by shown text or label, then returns the
// control's own element, so enabled and node come from it. Pressing "Save" finds the button's text
// child and returns the button.
Element Inspection::control(const std::string& textOrLabel, Kind kind) const
{
    const std::vector<Element> all = elements();
    for (const Element& e : all) {
        if (!e.control || e.control->kind() != kind) {
            continue;
        }
        const bool shows = (e.node().kind == Kind::text || e.node().kind == Kind::toggle
                               || e.node().kind == Kind::textField)
            && e.node().text == textOrLabel;
        if (shows || e.accessibilityLabel() == textOrLabel) {
            // Report the control itself, with the state it inherits.
            Element c = e;
            for (const Element& outer : all) {
                // Compared by node address, so only the control's own entry in this build
                // qualifies, not another control with equal contents.
                if (outer.node().kind == kind && &outer.node() == &e.control->node()) {
                    c = outer;
                    break;
                }
            }
            return c;
        }
    }
    throw InspectionError("no control shows \"" + textOrLabel + "\"");
}

bool Inspection::press(const std::string& textOrLabel) const
{
    Element b = control(textOrLabel, Kind::button);
    // A button without an action reports false, as a disabled one does; enabled also reflects
    // disabled ancestors.
    if (!b.enabled || !b.node().action) {
        return false;
    }
    b.node().action();
    return true;
}

bool Inspection::toggle(const std::string& label) const
{
    Element t = control(label, Kind::toggle);
    if (!t.enabled) {
        return false;
    }
    // Reads the binding and writes its negation, so two calls leave the value where it started.
    t.node().isOn.set(!t.node().isOn.get());
    return true;
}

bool Inspection::type(const std::string& placeholder, const std::string& text, bool submit) const
{
    Element f = control(placeholder, Kind::textField);
    if (!f.enabled) {
        return false;
    }
    f.node().value.set(text);
    // Submit runs only after the new value is written; without a handler it is skipped and true is
    // still returned.
    if (submit && f.node().onSubmit) {
        f.node().onSubmit();
    }
    return true;
}

bool Inspection::choose(const std::string& menu, const std::string& item) const
{
    Element m = control(menu, Kind::menu);
    if (!m.enabled) {
        return false;
    }
    // Only the first item with this title runs; an item without an action still counts as chosen.
    for (const MenuItem& i : m.node().items) {
        if (i.title == item) {
            if (i.action) {
                i.action();
            }
            return true;
        }
    }
    throw InspectionError("menu \"" + menu + "\" has no item \"" + item + "\"");
}

void Inspection::appear()
{
    // The first render mounts, running on-appear and starting tasks; later ones reconcile against
    // what is mounted.
    lifecycle_.render(body_());
}

void Inspection::update()
{
    lifecycle_.render(body_());
}

void Inspection::disappear()
{
    lifecycle_.unmount();
}

} // namespace nocturo::ui
