#include "platform/Pasteboard.h"

namespace nocturo::platform {

namespace {

Pasteboard* installed = nullptr;

} // namespace

Pasteboard& Pasteboard::general()
{
    static MemoryPasteboard fallback;
    return installed ? *installed : fallback;
}

void Pasteboard::setGeneral(Pasteboard* pasteboard)
{
    installed = pasteboard;
}

void MemoryPasteboard::clear()
{
    contents.clear();
    ++clears;
}

void MemoryPasteboard::setText(const std::string& text)
{
    contents["text/plain"] = std::vector<std::uint8_t>(text.begin(), text.end());
}

void MemoryPasteboard::setPng(const std::vector<std::uint8_t>& png)
{
    contents["image/png"] = png;
}

std::string MemoryPasteboard::text() const
{
    const auto found = contents.find("text/plain");
    return found == contents.end() ? std::string() : std::string(found->second.begin(), found->second.end());
}

} // namespace nocturo::platform
