#pragma once

#include <string>

#include "ui/View.h"

namespace nocturo {

// The header row of a collapsible section of the settings card: icon, title, an optional detail at the
// right and a chevron that turns while open. The whole 42-point row flips `open`.
struct SectionHeader {
    std::string icon;
    std::string title;
    std::string detail;
    ui::Binding<bool> open;

    ui::View body() const;
    operator ui::View() const { return body(); }
};

} // namespace nocturo
