#pragma once

#include "ui/View.h"

namespace nocturo {

struct Brand {
    // The product logo at `height` points; `onDark` picks the artwork drawn for dark backgrounds.
    static ui::View logo(bool onDark, double height);

    Brand() = delete;
};

} // namespace nocturo
