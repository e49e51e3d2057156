#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "account/BuildSettings.h"
#include "platform/SecretStore.h"

namespace nocturo {

namespace base {
class JsonObject;
}

// The saved sign-in: one secret-store item that every running copy of the application shares.
// No state of its own; the account session decides when to load, save and delete, and `sync` tells
// whether another copy changed or ended the session meanwhile.
class AccountKeychain {
public:
    AccountKeychain() = delete;

    struct Stored {
        std::string email;
        std::string refreshToken;
        std::optional<std::string> client; // OAuth client id of the build that wrote it

        // Compact JSON; "client" is left out when absent.
        std::string json() const;
        static Stored fromJson(const base::JsonObject& object);

        bool operator==(const Stored&) const = default;
    };

    // What one `load()` gave.
    struct Read {
        enum Kind { stored, absent, unreadable };

        Kind kind = absent;
        std::optional<Stored> record; // present exactly when kind is stored

        static Read of(Stored record) { return { stored, std::move(record) }; }
        static Read none() { return { absent, std::nullopt }; }
        static Read failed() { return { unreadable, std::nullopt }; }

        bool operator==(const Read&) const = default;
    };

    struct Sync {
        enum Kind { adopt, keep, endedElsewhere };

        Kind kind = keep;
        std::optional<Stored> record; // present exactly when kind is adopt

        bool operator==(const Sync&) const = default;
    };

    static constexpr std::string_view service = "com.duskward.account.mac";
    static constexpr std::string_view account = "session";
    static constexpr std::string_view label = "Nocturo account";

    // Addresses the one item (generic password, never synchronised); a fresh value on every use.
    static platform::SecretStore::Query base();

    // Nothing when no item exists; throws AccountError::unavailable when an item may exist but cannot
    // be read or is not an acceptable record (not JSON of Stored, or an empty refresh token).
    static std::optional<Stored> load(platform::SecretStore& store);
    // `load()` of an answer the store has already given.
    static std::optional<Stored> decode(const platform::SecretStore::CopyResult& result);

    // `load()` folded into a Read: a value, nothing, or any failure.
    static Read read(platform::SecretStore& store);

    // Rewrites the item in place, adding it only when there is none yet; throws
    // AccountError::unavailable when the store refuses (the previous item then stays as it was).
    static void save(platform::SecretStore& store, const Stored& stored);

    // Whether the item shows that another copy changed (adopt) or ended (endedElsewhere) the session.
    // `held` is the refresh token this copy holds, `known` the one it last saw in or wrote to the item.
    static Sync sync(std::string_view held, const std::optional<std::string>& known, const Read& read,
        std::string_view clientId = BuildSettings::current().clientId);
};

} // namespace nocturo
