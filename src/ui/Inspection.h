#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/Reconciler.h"
#include "ui/View.h"

namespace nocturo::ui {

class InspectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One view found in a tree, with what it inherits from the views around it.
struct Element {
    View view;
    std::vector<std::size_t> path; // child indices from the root
    bool enabled = true; // neither it nor any view around it is disabled
    double opacity = 1; // its own opacity times those around it
    bool accessibilityHidden = false;
    Font font; // the font in effect (13 pt regular where none is set)
    std::optional<Color> foreground;
    std::optional<View> control; // the button, toggle, field or menu it belongs to (itself included)

    const Node& node() const { return view.node(); }
    bool visible() const { return opacity > 0; }
    // The text of a text view; the joined texts of a button's label; a toggle's label; a field's value.
    std::string text() const;
    // The explicit label, else what a screen reader derives (the text, a toggle's label).
    std::string accessibilityLabel() const;
    std::string accessibilityHint() const { return node().accessibilityHint.value_or(""); }
};

// Reads and drives a view tree the way a user would, without a display. Built from a body function, it
// builds the tree afresh for every query, so it sees what the models hold now; `appear()` and `update()`
// run on-appear, on-disappear and tasks exactly as the renderer does.
class Inspection {
public:
    explicit Inspection(std::function<View()> body);
    explicit Inspection(View root);

    View tree() const { return body_(); }
    std::vector<Element> elements() const;

    // The first element showing `text` (a text view, a button's title, a toggle's label, a field's
    // placeholder), or nothing.
    std::optional<Element> find(const std::string& text) const;
    std::optional<Element> findLabel(const std::string& accessibilityLabel) const;
    std::optional<Element> findKind(Kind kind) const;
    // Like find, findLabel but throw InspectionError when there is no such element.
    Element get(const std::string& text) const;
    Element getLabel(const std::string& accessibilityLabel) const;
    bool contains(const std::string& text) const { return find(text).has_value(); }
    // Every shown text, in order.
    std::vector<std::string> texts() const;

    // Presses the button that shows `textOrLabel`; false (and nothing runs) when it is disabled.
    bool press(const std::string& textOrLabel) const;
    // Flips the toggle labelled `label`; false when disabled.
    bool toggle(const std::string& label) const;
    // Replaces the text of the field with placeholder `placeholder`; with `submit`, then presses Return.
    bool type(const std::string& placeholder, const std::string& text, bool submit = false) const;
    // Chooses the item titled `item` of the menu that shows `menu`.
    bool choose(const std::string& menu, const std::string& item) const;

    // Mounts the tree (on-appear and tasks), then follows model changes with update(); disappear() takes
    // it down (on-disappear, tasks stopped).
    void appear();
    void update();
    void disappear();

private:
    Element control(const std::string& textOrLabel, Kind kind) const;

    std::function<View()> body_;
    Reconciler lifecycle_;
};

} // namespace nocturo::ui
