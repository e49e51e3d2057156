#pragma once

#include <string>

namespace nocturo::platform {

// Hands addresses to the user's desktop (the default browser for web pages).
class Workspace {
public:
    virtual ~Workspace() = default;

    // Opens `url` with the application the desktop chooses for it. Returns at once; false when it
    // could not be handed over (not an absolute URL, or no opener could be started).
    virtual bool open(const std::string& url) = 0;
};

} // namespace nocturo::platform
