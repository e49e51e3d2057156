#pragma once

#include <string>

#include "ui/Color.h"
#include "ui/View.h"

namespace nocturo {

class DevicesModel;

// The summary's word on tool connection without opening the section: the restart hint right after a
// connect, and a card with a repair button for every tool here whose key belongs to another account.
// Draws nothing when there is neither.
struct MismatchCard {
    DevicesModel& devices;

    ui::View body() const;
    operator ui::View() const { return body(); }

    static ui::View note(const std::string& icon, ui::Color tint, const std::string& text);
};

} // namespace nocturo
