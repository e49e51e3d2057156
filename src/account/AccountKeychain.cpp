/*
 * Keeps the signed-in e-mail, refresh token and writing client as one JSON secret-store item and
 * reads it back. load and decode tell "no item" (nothing) apart from an item that exists but can't
 * be used (a throw), and read folds that into a three-way Read. sync compares such a Read with the
 * tokens this copy holds and decides whether to adopt the item, keep what it has, or treat the
 * session as ended elsewhere.
 */
#include "account/AccountKeychain.h"

#include "account/AccountError.h"
#include "base/Json.h"

namespace nocturo {

using platform::SecretStore;

std::string AccountKeychain::Stored::json() const
{
    base::Json object = base::Json::object();
    object["email"] = email;
    object["refreshToken"] = refreshToken;
    if (client) {
        object["client"] = *client;
    }
    return base::encodeJson(object);
}

AccountKeychain::Stored AccountKeychain::Stored::fromJson(const base::JsonObject& object)
{
    return {
        object.required<std::string>("email"),
        object.required<std::string>("refreshToken"),
        object.optional<std::string>("client"),
    };
}

SecretStore::Query AccountKeychain::base()
{
    return { std::string(service), std::string(account), false };
}

std::optional<AccountKeychain::Stored> AccountKeychain::load(SecretStore& store)
{
    return decode(store.copy(base()));
}

std::optional<AccountKeychain::Stored> AccountKeychain::decode(const SecretStore::CopyResult& result)
{
    // itemNotFound is the only status that means there is no item.
    if (result.status == SecretStore::itemNotFound) {
        return std::nullopt;
    }
    // Any other status, or success without data, is a failure rather than an absence.
    if (result.status != SecretStore::success || !result.data) {
        throw AccountError(AccountError::unavailable);
    }
    Stored stored;
    try {
        stored = base::decodeJsonText<Stored>(*result.data);
    } catch (const base::JsonError&) {
        throw AccountError(AccountError::unavailable);
    }
    // An empty token could never refresh, so such a record is refused like unreadable JSON.
    if (stored.refreshToken.empty()) {
        throw AccountError(AccountError::unavailable);
    }
    return stored;
}

AccountKeychain::Read AccountKeychain::read(SecretStore& store)
{
    try {
        if (auto stored = load(store)) {
            return Read::of(std::move(*stored));
        }
        return Read::none();
    } catch (...) {
        return Read::failed();
    }
}

void AccountKeychain::save(SecretStore& store, const Stored& stored)
{
    SecretStore::Attributes attributes;
    attributes.data = stored.json();
    attributes.accessibility = SecretStore::Accessibility::afterFirstUnlockThisDeviceOnly;
    attributes.label = std::string(label);

    // Updating first keeps a single item, and add runs only when none exists yet.
    SecretStore::Status status = store.update(base(), attributes);
    if (status == SecretStore::itemNotFound) {
        status = store.add(base(), attributes);
    }
    if (status != SecretStore::success) {
        throw AccountError(AccountError::unavailable);
    }
}

AccountKeychain::Sync AccountKeychain::sync(std::string_view held, const std::optional<std::string>& known,
    const Read& read, std::string_view clientId)
{
    switch (read.kind) {
    case Read::unreadable:
        // An unreadable item never ends the session, since the read may fail only for now.
        return { Sync::keep, std::nullopt };
    case Read::absent:
        // A missing item ends the session only if this copy had seen a token in it. With no known
        // token, nothing is lost.
        return { known ? Sync::endedElsewhere : Sync::keep, std::nullopt };
    case Read::stored:
        break;
    }
    const Stored& record = *read.record;
    // An item of another build (or of none) is never taken over.
    if (!record.client || *record.client != clientId) {
        return { Sync::keep, std::nullopt };
    }
    // Unchanged since this copy last looked: what this copy holds wins, even a newer token it failed to save.
    if (record.refreshToken == held || (known && record.refreshToken == *known)) {
        return { Sync::keep, std::nullopt };
    }
    // A different token from the same client means another copy refreshed or signed in, so its
    // record is taken over.
    return { Sync::adopt, record };
}

} // namespace nocturo
