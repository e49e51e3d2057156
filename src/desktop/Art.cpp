#include "desktop/Art.h"

#include "ui/Resources.h"

namespace nocturo {

std::string Art::image(const std::string& name)
{
    for (const char* extension : { "svg", "png" }) {
        if (auto path = ui::Resources::path(name, extension)) {
            return *path;
        }
    }
    return {};
}

std::optional<std::string> Art::movie(const std::string& name)
{
    // Animated WebP: it keeps the alpha channel and Qt's image plugins decode it.
    return ui::Resources::path(name, "webp");
}

} // namespace nocturo
