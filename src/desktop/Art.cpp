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
    return ui::Resources::path(name, "mov");
}

} // namespace nocturo
