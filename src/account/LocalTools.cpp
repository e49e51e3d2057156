/*
 * Keeps one function-local static device-key matcher for the configured vendor prefix, built on
 * first call.
 */
#include "account/LocalTools.h"

#include "account/BuildSettings.h"

namespace nocturo {

const DeviceKey& LocalTools::keyPattern()
{
    static const DeviceKey pattern(BuildSettings::current().keyVendorPrefix);
    return pattern;
}

} // namespace nocturo
