#pragma once

#include <optional>
#include <string>

namespace nocturo {

// The mascot's and the effects' pictures among the application's resources.
struct Art {
    // The full path of the still picture called `name` (a drawing, else a bitmap); empty when there
    // is none, which draws as the empty image.
    static std::string image(const std::string& name);
    // The full path of the movie called `name`; nothing when there is none.
    static std::optional<std::string> movie(const std::string& name);

    Art() = delete;
};

} // namespace nocturo
