#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "invites/ShareMoment.h"
#include "ui/View.h"

namespace nocturo {

// The card as a PNG file: written into the temporary folder, copied on request into Pictures, and put
// on the pasteboard.
struct ShareExport {
    struct Exported {
        std::string file;
        std::vector<std::uint8_t> png;
        friend bool operator==(const Exported&, const Exported&) = default;
    };
    // Draws a view of the given size in points at `scale` into PNG bytes; nothing on failure.
    using Renderer = std::function<std::optional<std::vector<std::uint8_t>>(
        const ui::View& view, double width, double height, double scale)>;

    Renderer render;
    std::string temporaryFolder;
    // The user's Pictures folder; nothing when the desktop names none.
    std::optional<std::string> picturesFolder;

    // Renders the moment's card at scale 2 and writes it atomically as the moment's file name.
    std::optional<Exported> png(const ShareMoment& moment) const;
    // Copies `file` into Pictures/Nocturo under its own name, replacing a copy of the same name.
    std::optional<std::string> save(const std::string& file) const;
    // Puts the PNG on the general pasteboard (as PNG and the desktop's other image types).
    // False when the desktop did not take it.
    [[nodiscard]] static bool copy(const std::vector<std::uint8_t>& png);

    // Writes the bytes beside `path` into a private new file, then renames it over `path`, so a reader
    // never sees half a picture.
    static bool writeAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes);
};

} // namespace nocturo
