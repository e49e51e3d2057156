#pragma once

#include <optional>
#include <string_view>

#include "ui/Bitmap.h"

namespace nocturo {

// QR codes for links shown on screen and on the share card.
struct QRCode {
    // The symbol of `text` (its UTF-8 bytes, error correction M) as black modules on white with a
    // four-module light margin, scaled up by the largest whole factor that keeps it within `pixels`
    // (at least 1, so a small `pixels` gives the unscaled symbol). Nothing when the text cannot be encoded.
    static std::optional<ui::Bitmap> image(std::string_view text, int pixels);
};

} // namespace nocturo
