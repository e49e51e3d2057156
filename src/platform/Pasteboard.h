#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace nocturo::platform {

// The desktop's clipboard. Main thread only. Writes replace what other programs put there.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Empties it.
    virtual void clear() = 0;
    // Adds plain text. False when the desktop did not take it: the clipboard holds something else.
    [[nodiscard]] virtual bool setText(const std::string& text) = 0;
    // Adds a PNG picture as "image/png" and, when the bytes decode, as the desktop's other image types.
    // False when the desktop did not take it.
    [[nodiscard]] virtual bool setPng(const std::vector<std::uint8_t>& png) = 0;

    // The application's one clipboard: the desktop's once the application installed it, otherwise an
    // in-memory one (tests, tools).
    static Pasteboard& general();
    // Installs `pasteboard` (which must outlive its use) as the general one; nullptr restores the fallback.
    static void setGeneral(Pasteboard* pasteboard);
};

// A clipboard in memory: what was put on it, by type ("text/plain", "image/png").
class MemoryPasteboard final : public Pasteboard {
public:
    void clear() override;
    bool setText(const std::string& text) override;
    bool setPng(const std::vector<std::uint8_t>& png) override;

    std::map<std::string, std::vector<std::uint8_t>> contents;
    int clears = 0;
    // A desktop that refuses writes (another program keeps its clipboard): nothing is put on it.
    bool refusing = false;

    // The plain text on it, or "" when there is none.
    std::string text() const;
};

} // namespace nocturo::platform
