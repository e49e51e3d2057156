/*
 * Picks the application's clipboard and implements the in-memory one. general hands out the
 * installed pasteboard or a static MemoryPasteboard, and MemoryPasteboard keeps each write as raw
 * bytes under its type.
 */
#include "platform/Pasteboard.h"

namespace nocturo::platform {

namespace {

Pasteboard* installed = nullptr;

} // namespace

Pasteboard& Pasteboard::general()
{
    static MemoryPasteboard fallback;
    // Checked on every call, so setGeneral(nullptr) goes straight back to the fallback, whose
    // contents survive the switch because it is static.
    return installed ? *installed : fallback;
}

void Pasteboard::setGeneral(Pasteboard* pasteboard)
{
    installed = pasteboard;
}

void MemoryPasteboard::clear()
{
    contents.clear();
    // Counted even when the clipboard was already empty.
    ++clears;
}

bool MemoryPasteboard::setText(const std::string& text)
{
    // A refused write leaves whatever was there untouched.
    if (refusing) {
        return false;
    }
    contents["text/plain"] = std::vector<std::uint8_t>(text.begin(), text.end());
    return true;
}

bool MemoryPasteboard::setPng(const std::vector<std::uint8_t>& png)
{
    if (refusing) {
        return false;
    }
    contents["image/png"] = png;
    return true;
}

std::string MemoryPasteboard::text() const
{
    const auto found = contents.find("text/plain");
    return found == contents.end() ? std::string() : std::string(found->second.begin(), found->second.end());
}

} // namespace nocturo::platform
