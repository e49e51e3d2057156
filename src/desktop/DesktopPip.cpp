#include "desktop/DesktopPip.h"

#include "desktop/ScreenEffects.h"

namespace nocturo {

DesktopPip::DesktopPip(Feed& feed, platform::Defaults& defaults)
    : feed_(feed)
{
    defaults.registerDefaults({ { enabledKey, true } });
    effects_ = std::make_unique<ScreenEffects>(defaults);
}

DesktopPip::~DesktopPip() = default;

} // namespace nocturo
