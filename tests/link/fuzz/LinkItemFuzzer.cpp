// The link's secret-store item as the store hands it over: it loads as a credential the phone would
// also take (and that saves back to the same item's credential), or it is refused as storage.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "link/LinkCredential.h"
#include "link/LinkError.h"
#include "link/LinkKeychain.h"
#include "platform/SecretStore.h"
#include "support/OneItemStore.h"

namespace {

using namespace nocturo;

std::optional<LinkCredential> load(std::string data)
{
    test::OneItemStore store(std::move(data));
    try {
        return LinkKeychain::load(store, LinkKeychain::macRole);
    } catch (const LinkError& error) {
        if (error.kind() != LinkError::storage) {
            std::abort();
        }
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto credential = load(std::string(reinterpret_cast<const char*>(data), size));
    if (!credential) {
        return 0;
    }
    if (credential->key.size() != LinkCredential::keyLength || credential->pairingCode().size() != 84) {
        std::abort();
    }
    if (load(credential->json()) != credential) {
        std::abort();
    }
    return 0;
}
