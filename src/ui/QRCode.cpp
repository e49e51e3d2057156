#include "ui/QRCode.h"

#include <cmath>
#include <memory>

#include <qrencode.h>

#include "base/SharedLibrary.h"

namespace nocturo {

namespace {

// The encoder is opened at the first code drawn: only the phone link and the share card draw them.
struct Encoder {
    decltype(&QRcode_encodeData) encodeData;
    decltype(&QRcode_free) freeCode;

    bool resolve(const base::SharedLibrary& library)
    {
        return library.find(encodeData, "QRcode_encodeData") && library.find(freeCode, "QRcode_free");
    }
};

constexpr int margin = 4;
constexpr std::uint32_t dark = 0xFF000000;
constexpr std::uint32_t light = 0xFFFFFFFF;

} // namespace

std::optional<ui::Bitmap> QRCode::image(std::string_view text, int pixels)
{
    const Encoder* encoder = base::openedOnce<Encoder>(NOCTURO_QRENCODE_LIBRARY);
    if (encoder == nullptr) {
        return std::nullopt;
    }
    // Byte mode over the raw UTF-8, so no text is ever re-encoded on the way.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        encoder->encodeData(static_cast<int>(text.size()),
            reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M),
        encoder->freeCode);
    if (!code || code->width <= 0) {
        return std::nullopt;
    }
    const int modules = code->width;
    const int base = modules + 2 * margin;
    const double ratio = std::floor(static_cast<double>(pixels) / base);
    const int factor = ratio < 1 ? 1 : static_cast<int>(ratio);

    ui::Bitmap bitmap;
    bitmap.width = base * factor;
    bitmap.height = base * factor;
    bitmap.pixels.assign(static_cast<std::size_t>(bitmap.width) * bitmap.height, light);
    for (int my = 0; my < modules; ++my) {
        for (int mx = 0; mx < modules; ++mx) {
            if ((code->data[my * modules + mx] & 1) == 0) {
                continue;
            }
            // Every module is a whole square of identical pixels: nothing is smoothed.
            for (int y = 0; y < factor; ++y) {
                auto* row
                    = &bitmap.pixels[static_cast<std::size_t>((my + margin) * factor + y) * bitmap.width];
                for (int x = 0; x < factor; ++x) {
                    row[(mx + margin) * factor + x] = dark;
                }
            }
        }
    }
    return bitmap;
}

} // namespace nocturo
