#pragma once

#include <memory>

#include "async/NotificationCenter.h"
#include "platform/Screens.h"

namespace nocturo::platform {

// The screens Qt knows, in its logical coordinates. Posts Screens::didChangeNotification on `center`
// whenever a screen comes, goes, becomes the primary one or changes its geometry.
class QtScreens final : public Screens {
public:
    explicit QtScreens(async::NotificationCenter& center);
    ~QtScreens() override;
    QtScreens(const QtScreens&) = delete;
    QtScreens& operator=(const QtScreens&) = delete;

    std::vector<Rect> frames() const override;

private:
    struct Watch;
    std::unique_ptr<Watch> watch_;
};

} // namespace nocturo::platform
