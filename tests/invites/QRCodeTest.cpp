/*
 * Tests that QRCode::image scales a symbol by whole factors, draws each module as solid black or
 * white blocks, and encodes text that reads back byte for byte. The round-trip check writes each
 * bitmap as a PNG into a scratch folder and reads it back with zbar, so it tests the real image
 * rather than the module grid.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "invites/Zbar.h"
#include "support/ScratchFolder.h"
#include "ui/QRCode.h"
#include "ui/qt/BitmapImage.h"

namespace nocturo {
namespace {

// What zbarimg reads back from the bitmap, as raw bytes.
std::string decoded(const ui::Bitmap& bitmap)
{
    // Each call gets its own scratch folder, so a PNG left over from one decode cannot be read by
    // the next.
    test::ScratchFolder folder("qrcode");
    const std::string file = folder.path() + "/code.png";
    const auto png = ui::encodePng(bitmap);
    if (!png) {
        // A marker no tested text equals, so a failed encode shows as a mismatch instead of a
        // crash.
        return "<no png>";
    }
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
    return test::zbarRead(file);
}

// The unscaled width of a text's symbol, margin included.
int baseWidth(const std::string& text)
{
    // One pixel is below any symbol's width, and such requests fall back to factor 1, so this is
    // the symbol's width at scale 1.
    return QRCode::image(text, 1)->width;
}

TEST(QRCode, ScalesByTheLargestWholeFactorWithinTheWantedWidth)
{
    const std::string link = "https://nocturo.example/r/abcd2345";
    const int base = baseWidth(link);
    // The symbol must be wider than 20 so that the 20-pixel case really is below one module per
    // pixel.
    ASSERT_GT(base, 20);
    struct Case {
        int pixels;
        int factor;
    };
    // The factor is pixels / base rounded down. If base were 33, 120 would give 3 and 340 would
    // give 10. base*3-1 lands just short of 3 and gives 2, and zero or negative requests still
    // give 1.
    for (const Case c : { Case { 120, 120 / base }, Case { 340, 340 / base }, Case { base * 3 - 1, 2 },
             Case { 20, 1 }, Case { 0, 1 }, Case { -40, 1 } }) {
        SCOPED_TRACE(c.pixels);
        const auto image = QRCode::image(link, c.pixels);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, base * c.factor);
        EXPECT_EQ(image->height, image->width);
        // There is exactly one 32-bit entry per pixel, with no padding.
        EXPECT_EQ(image->pixels.size(), static_cast<std::size_t>(image->width) * image->height);
    }
}

TEST(QRCode, ModulesAreWholeOpaqueSquaresOfBlackOrWhite)
{
    const auto one = QRCode::image("hello", 1);
    // Asks for exactly four times the base width, so the factor must be 4.
    const auto image = QRCode::image("hello", one->width * 4);
    ASSERT_EQ(image->width, one->width * 4);
    bool sawDark = false;
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const std::uint32_t pixel = image->at(x, y);
            // Only opaque black or opaque white appear, with no grey or anti-aliased edge.
            ASSERT_TRUE(pixel == 0xFF000000 || pixel == 0xFFFFFFFF);
            // Every pixel copies the module at x/4, y/4 of the scale-1 image, so each module
            // becomes a solid 4×4 block.
            ASSERT_EQ(pixel, one->at(x / 4, y / 4)) << x << "," << y;
            sawDark = sawDark || pixel == 0xFF000000;
        }
    }
    // Guards against an all-white image, which would pass both checks above.
    EXPECT_TRUE(sawDark);
}

TEST(QRCode, DecodesBackToTheSameBytes)
{
    // A long ASCII link and a text holding multi-byte UTF-8 sequences, both compared byte for byte
    // after decoding.
    for (const std::string& text : { "https://nocturo.example/p/" + std::string(43, 'A'),
             std::string("Ol\xC3\xA1, noite \xE5\xA4\x9C \xF0\x9F\xA6\x87") }) {
        SCOPED_TRACE(text);
        const auto image = QRCode::image(text, 340);
        ASSERT_TRUE(image);
        EXPECT_EQ(decoded(*image), text);
    }
}

} // namespace
} // namespace nocturo
