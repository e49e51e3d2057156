#pragma once

#include "account/DeviceKey.h"

namespace nocturo {

// What the account client shares with the tool connection: the matcher of device keys. The tool
// connection's own scanning and file handling join this type where it lives.
struct LocalTools {
    // The device-key matcher for this build's vendor prefix, built once on first use.
    static const DeviceKey& keyPattern();
};

} // namespace nocturo
