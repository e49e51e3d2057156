/*
 * Reads and writes the link credential as a JSON item of the platform secret store, addressed by a
 * fixed service and a role. Both reads go through decode, which turns every failure except a
 * missing item into LinkError::storage.
 */
#include "link/LinkKeychain.h"

#include "base/Json.h"
#include "link/LinkError.h"

namespace nocturo {

using platform::SecretStore;

SecretStore::Query LinkKeychain::base(std::string_view role)
{
    return { std::string(service), std::string(role), false };
}

std::optional<LinkCredential> LinkKeychain::load(SecretStore& store, std::string_view role)
{
    return decode(store.copy(base(role)));
}

std::optional<LinkCredential> LinkKeychain::decode(const SecretStore::CopyResult& result)
{
    // A missing item is not an error: MacSharing::start then generates a fresh credential.
    if (result.status == SecretStore::itemNotFound) {
        return std::nullopt;
    }
    if (result.status != SecretStore::success || !result.data) {
        throw LinkError(LinkError::storage);
    }
    try {
        const auto credential = base::decodeJsonText<LinkCredential>(*result.data);
        // The phone's parser is the yardstick: an id or key it would refuse is as good as unreadable.
        return LinkCredential::fromCode(credential.pairingCode());
    } catch (const base::JsonError&) {
        // Both catches rethrow as storage, so callers handle one kind whatever made the item
        // unreadable.
        throw LinkError(LinkError::storage);
    } catch (const LinkError&) {
        throw LinkError(LinkError::storage);
    }
}

void LinkKeychain::save(SecretStore& store, const LinkCredential& credential, std::string_view role)
{
    SecretStore::Attributes attributes;
    attributes.data = credential.json();
    attributes.accessibility = SecretStore::Accessibility::afterFirstUnlockThisDeviceOnly;

    // Update first and add only on itemNotFound; any other status from either call throws.
    SecretStore::Status status = store.update(base(role), attributes);
    if (status == SecretStore::itemNotFound) {
        status = store.add(base(role), attributes);
    }
    if (status != SecretStore::success) {
        throw LinkError(LinkError::storage);
    }
}

} // namespace nocturo
