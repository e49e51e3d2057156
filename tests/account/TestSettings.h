#pragma once

#include "account/BuildSettings.h"

namespace nocturo {

// Build settings of the tests' own, so no test depends on the build's configured hosts.
inline const BuildSettings& testSettings()
{
    static const BuildSettings settings {
        "https://nocturo.test",
        "https://api.nocturo.test",
        "duskward.test",
        "https://api.duskward.test",
        "00000000-0000-4000-8000-000000000000",
        "xyz",
    };
    return settings;
}

} // namespace nocturo
