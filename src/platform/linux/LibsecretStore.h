#pragma once

#include "platform/SecretStore.h"

namespace nocturo::platform {

// SecretStore on the desktop's Secret Service (libsecret), items in the default collection with the
// attributes {service, account}. Calls are synchronous and bounded: a missing service, bus or default
// collection, or a locked one, fails within a few seconds and never prompts. copyLater() takes the
// same steps on a worker thread of GLib's. A session bus that goes and comes back is found again by
// the next call.
class LibsecretStore final : public SecretStore {
public:
    // `callTimeoutMs` bounds each call to the Secret Service (the bus's own limit is 25 s).
    explicit LibsecretStore(int callTimeoutMs = 5000)
        : callTimeoutMs_(callTimeoutMs)
    {
    }

    CopyResult copy(const Query& query) override;
    // Answers on the main thread. When the service plainly tells that nothing matches, it answers
    // itemNotFound without starting libsecret; otherwise it reads as copy() does, on a worker thread.
    void copyLater(const Query& query, std::function<void(CopyResult)> done) override;
    Status add(const Query& query, const Attributes& attributes) override;
    Status update(const Query& query, const Attributes& attributes) override;
    Status remove(const Query& query) override;
    // On the Secret Service's signals of a collection changed (unlocked above all) or made, on a
    // keyring newly owning the service's name, and on the session bus coming back after it went; each
    // heard on GLib's main context.
    async::Subscription watchChanges(std::function<void()> changed) override;

private:
    int callTimeoutMs_;
};

} // namespace nocturo::platform
