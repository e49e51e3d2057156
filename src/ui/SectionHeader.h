#pragma once

#include <optional>
#include <string>

#include "ui/View.h"

namespace nocturo {

// The header row of a collapsible section of the settings card: icon, title, a detail at the
// right (empty for none) and a chevron that turns while open. The whole 42-point row flips `open`.
struct SectionHeader {
    std::string icon;
    std::string title;
    std::string detail;
    ui::Binding<bool> open;
    // What assistive technologies read for the row; the title when none.
    std::optional<std::string> label;
    // Points; one section draws a wider icon a size smaller.
    double iconSize = 13;

    ui::View body() const;
    operator ui::View() const { return body(); }

    // The header over `details`, which show, indented under the title, only while open.
    ui::View over(ui::View details) const;
};

} // namespace nocturo
