#include "desktop/ScreenEffects.h"

namespace nocturo {

ScreenEffects::ScreenEffects(platform::Defaults& defaults)
{
    defaults.registerDefaults({ { enabledKey, true } });
}

} // namespace nocturo
