#pragma once

// The system's crypto library, opened the first time a digest or random bytes are asked for: many runs
// never need it (signed out with the phone link off), and merely loading it costs about half a megabyte
// for its relocated tables. The library's own declarations give each function's type.

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace nocturo::base::crypto {

struct Functions {
    decltype(&RAND_bytes) randBytes;
    decltype(&EVP_Digest) digest;
    decltype(&EVP_sha256) sha256;
};

/// The library's functions this program uses; nothing when the library cannot be opened.
const Functions* functions();

} // namespace nocturo::base::crypto
