#pragma once

#include <functional>

#include "platform/SecretStore.h"

namespace nocturo::platform {

// The Secret Service on the session bus.
inline constexpr const char* secretsName = "org.freedesktop.secrets";
inline constexpr const char* secretsPath = "/org/freedesktop/secrets";
inline constexpr const char* secretsInterface = "org.freedesktop.Secret.Service";

// What the Secret Service tells of `query`, asked over Qt's own bus connection (open anyway for the
// tray): a start with nothing saved then never starts GLib's bus, its threads or a keyring session.
// The search leaves out the schema name libsecret adds, so it sees a superset of what LibsecretStore
// reads.
enum class SecretSearch {
    nothing, // a clean answer naming no item, locked or not
    noAnswer, // the service did not answer within the time limit
    unknown, // an item found, an error, no service, no Qt application: read as usual
};

// Answers on the main thread, never at once; without a Qt application it answers `unknown` at once.
void searchSecrets(const SecretStore::Query& query, int timeoutMs, std::function<void(SecretSearch)> answer);

} // namespace nocturo::platform
