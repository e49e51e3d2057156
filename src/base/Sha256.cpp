#include "base/Sha256.h"

#include <stdexcept>

#include "base/Crypto.h"

namespace nocturo::base {

Sha256Digest sha256(std::span<const std::uint8_t> bytes)
{
    Sha256Digest digest {};
    unsigned int length = 0;
    // The one-shot digest only fails when the library itself is missing or broken.
    const crypto::Functions* library = crypto::functions();
    if (library == nullptr
        || library->digest(bytes.data(), bytes.size(), digest.data(), &length, library->sha256(), nullptr)
            != 1
        || length != digest.size()) {
        throw std::runtime_error("SHA-256 unavailable");
    }
    return digest;
}

Sha256Digest sha256(std::string_view text)
{
    return sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

} // namespace nocturo::base
