/*
 * Loads the system crypto library at first use, resolves the three functions the program calls,
 * and caches the outcome so callers get the table or null.
 */
#include "base/Crypto.h"

#include <dlfcn.h>
#include <openssl/opensslv.h>

#include <optional>

#define NOCTURO_STRINGIFY2(x) #x
#define NOCTURO_STRINGIFY(x) NOCTURO_STRINGIFY2(x)

namespace nocturo::base::crypto {

namespace {

// The library is never closed: it registers its own clean-up to run at exit.
std::optional<Functions> open()
{
    // The soname ends in the OpenSSL major version of the headers built against; the two-step
    // macro expands it before turning it into text.
    void* library = dlopen("libcrypto.so." NOCTURO_STRINGIFY(OPENSSL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return std::nullopt;
    }
    const auto find = [library]<typename F>(F& function, const char* name) {
        function = reinterpret_cast<F>(dlsym(library, name));
        return function != nullptr;
    };
    Functions functions {};
    if (!find(functions.randBytes, "RAND_bytes") || !find(functions.digest, "EVP_Digest")
        || !find(functions.sha256, "EVP_sha256")) {
        return std::nullopt;
    }
    return functions;
}

} // namespace

const Functions* functions()
{
    // A failed load is cached too, so later calls return null without retrying.
    static const std::optional<Functions> opened = open();
    return opened ? &*opened : nullptr;
}

} // namespace nocturo::base::crypto
