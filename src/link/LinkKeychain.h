#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "link/LinkCredential.h"
#include "platform/SecretStore.h"

namespace nocturo {

// The secret-store item that holds the link credential, one per role (this computer uses "mac").
class LinkKeychain {
public:
    LinkKeychain() = delete;

    static constexpr std::string_view service = "com.duskward.local-link.v1";
    static constexpr std::string_view macRole = "mac";

    // Addresses the item of `role` (generic password, never synchronised).
    static platform::SecretStore::Query base(std::string_view role);

    // The stored credential, or nothing when there is no item. Throws LinkError::storage when the
    // store refuses, or when the item is not a credential that survives its own pairing code.
    static std::optional<LinkCredential> load(platform::SecretStore& store, std::string_view role);
    // `load()` of an answer the store has already given.
    static std::optional<LinkCredential> decode(const platform::SecretStore::CopyResult& result);

    // Rewrites the item in place, adding it only when there is none; throws LinkError::storage.
    static void save(platform::SecretStore& store, const LinkCredential& credential, std::string_view role);
};

} // namespace nocturo
