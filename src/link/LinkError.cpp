/*
 * Maps each error kind to the sentence the user reads.
 */
#include "link/LinkError.h"

namespace nocturo {

const char* LinkError::what() const noexcept
{
    switch (kind_) {
    case code:
        return "Paste the complete pairing code from Nocturo on your computer.";
    case storage:
        return "Nocturo could not access its pairing key in the keyring. Try again after unlocking your "
               "device.";
    case frame:
        return "The computer sent an unsupported activity summary. Update Nocturo on both devices.";
    }
    // Reached only for a kind value outside the enumeration.
    return "";
}

} // namespace nocturo
