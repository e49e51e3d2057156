#pragma once

#include <memory>

#include "platform/Pasteboard.h"

class QMimeData;

namespace nocturo::platform {

// The desktop clipboard through Qt. Writes build up one set of types until the next clear().
class QtPasteboard final : public Pasteboard {
public:
    QtPasteboard();
    ~QtPasteboard() override;

    void clear() override;
    bool setText(const std::string& text) override;
    bool setPng(const std::vector<std::uint8_t>& png) override;

private:
    // Hands the pending set to the desktop; whether the desktop's clipboard now is the application's.
    bool publish();

    // What was added since the last clear; the clipboard takes a copy on every change.
    std::unique_ptr<QMimeData> pending_;
};

} // namespace nocturo::platform
