#pragma once

// The system's crypto library, opened the first time a digest or random bytes are asked for: signed out
// with the phone link off nothing needs it, and merely loading it costs about 0.4 MB of private memory
// for its relocated tables.

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "base/SharedLibrary.h"

namespace nocturo::base::crypto {

struct Functions {
    decltype(&RAND_bytes) randBytes;
    decltype(&EVP_Digest) digest;
    decltype(&EVP_sha256) sha256;

    bool resolve(const SharedLibrary& library)
    {
        return library.find(randBytes, "RAND_bytes") && library.find(digest, "EVP_Digest")
            && library.find(sha256, "EVP_sha256");
    }
};

/// The library's functions this program uses; nothing when the library cannot be opened.
inline const Functions* functions()
{
    return openedOnce<Functions>(NOCTURO_CRYPTO_LIBRARY);
}

} // namespace nocturo::base::crypto
