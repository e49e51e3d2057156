/*
 * Fills a buffer from the crypto library's random generator and reports any failure as nothing.
 */
#include "base/Random.h"

#include <climits>

#include "base/Crypto.h"

namespace nocturo::base {

std::optional<Bytes> randomBytes(std::size_t count)
{
    // The library takes an int count, so larger requests fail up front.
    if (count > static_cast<std::size_t>(INT_MAX)) {
        return std::nullopt;
    }
    Bytes bytes(count);
    if (count == 0) {
        return bytes;
    }
    const crypto::Functions* library = crypto::functions();
    if (library == nullptr || library->randBytes(bytes.data(), static_cast<int>(count)) != 1) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace nocturo::base
