#pragma once

#include <string>

#include "ui/View.h"

namespace nocturo {

// The pill-shaped button of the popover and of every section.
struct MenuPill {
    std::string title;
    bool prominent = false;
    ui::Action action;

    ui::View body() const;
    operator ui::View() const { return body(); }
};

} // namespace nocturo
