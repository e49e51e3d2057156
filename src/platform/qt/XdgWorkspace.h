#pragma once

#include <string>

#include "platform/Workspace.h"

namespace nocturo::platform {

// Opens addresses with xdg-open, started detached with an argument vector (never through a shell).
class XdgWorkspace final : public Workspace {
public:
    explicit XdgWorkspace(std::string program = "xdg-open");

    bool open(const std::string& url) override;

    // An absolute URL: a scheme ("letter, then letters, digits, '+', '-', '.'"), ":" and something
    // after it, with no control characters. Anything else could read as an option to the opener.
    static bool acceptable(const std::string& url);

private:
    std::string program_;
};

} // namespace nocturo::platform
