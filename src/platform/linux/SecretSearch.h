#pragma once

#include <functional>

#include "platform/SecretStore.h"

namespace nocturo::platform {

// Whether the Secret Service plainly holds nothing for `query`, asked over Qt's own bus connection
// (open anyway for the tray): a start with nothing saved then never starts GLib's bus, its threads or a
// keyring session. The search leaves out the schema name libsecret adds, so it sees a superset of
// what LibsecretStore reads. `answer` gets true only on a clean answer naming no item, locked or not;
// an error, a missing service or a timeout gives false. Answers on the main thread, never at once;
// without a Qt application it answers false at once.
void nothingMatches(const SecretStore::Query& query, int timeoutMs, std::function<void(bool)> answer);

} // namespace nocturo::platform
