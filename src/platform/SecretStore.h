#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "async/Signal.h"

namespace nocturo::platform {

// The per-user secret store: generic password items addressed by service + account, with the four
// synchronous operations and status codes of the system keychain. Every call sees the store's current
// contents (other processes of the same user share it). An unreachable or locked store gives a failure
// status; implementations never fall back to another store.
class SecretStore {
public:
    using Status = std::int32_t;

    static constexpr Status success = 0;
    static constexpr Status itemNotFound = -25300;
    static constexpr Status duplicateItem = -25299;
    // Failures; callers treat every status but the two above and success alike.
    static constexpr Status notAvailable = -25291; // no store reachable, no default collection
    static constexpr Status interactionNotAllowed = -25308; // the item or collection is locked
    static constexpr Status unimplemented = -4; // an attribute this store cannot honour

    enum class Accessibility {
        afterFirstUnlockThisDeviceOnly,
    };

    // What addresses an item. Items never travel to other devices here, so `synchronizable` must stay
    // false; a query asking for synchronised items is refused with `unimplemented`.
    struct Query {
        std::string service;
        std::string account;
        bool synchronizable = false;

        bool operator==(const Query&) const = default;
    };

    // Attributes written by add and update; an absent one is left as it was on update.
    struct Attributes {
        std::optional<std::string> data; // the secret bytes
        std::optional<std::string> label;
        std::optional<Accessibility> accessibility;

        bool operator==(const Attributes&) const = default;
    };

    struct CopyResult {
        Status status = success;
        // Present on success. A store may in principle answer success without data; callers check.
        std::optional<std::string> data;

        // Whether the store could tell (found or not found), rather than being locked or away.
        bool told() const { return status == success || status == itemNotFound; }
    };

    virtual ~SecretStore() = default;

    // The data of the first item matching `query`.
    virtual CopyResult copy(const Query& query) = 0;
    // The same answer without holding up the main thread: `done` is called once on the main thread,
    // now or on a later turn of its loop. Stores that answer at once need not override it.
    virtual void copyLater(const Query& query, std::function<void(CopyResult)> done) { done(copy(query)); }
    // Adds an item; duplicateItem when one already matches.
    virtual Status add(const Query& query, const Attributes& attributes) = 0;
    // Rewrites every matching item; itemNotFound when none matches.
    virtual Status update(const Query& query, const Attributes& attributes) = 0;
    // Deletes every matching item; itemNotFound when none matches.
    virtual Status remove(const Query& query) = 0;

    // Calls `changed` on the main thread whenever the store may answer differently than before (a
    // collection unlocked or made, the store started anew), for as long as the subscription lasts. A
    // store that never changes so watches nothing.
    virtual async::Subscription watchChanges(std::function<void()> changed);
    // Reads `query` again at every such change, until `take` accepts an answer (returns true) or the
    // subscription ends. One read at a time: a change during a read brings another read after it. The
    // store outlives the subscription.
    async::Subscription retryRead(Query query, std::function<bool(const CopyResult&)> take);
};

} // namespace nocturo::platform
