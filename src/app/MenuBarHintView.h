#pragma once

#include <string>

#include "ui/View.h"

namespace nocturo {

// The hint card's content: the moon, the note and an OK button that closes the card.
struct MenuBarHintView {
    std::string text;
    ui::Action close;

    ui::View body() const;
    operator ui::View() const { return body(); }
};

} // namespace nocturo
