#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/SecretStore.h"

namespace nocturo::test {

// SecretStore kept in memory, with the system keychain's outcomes, plus injectable statuses and a
// record of the calls made.
class InMemorySecretStore final : public platform::SecretStore {
public:
    enum class Operation { copy, add, update, remove };

    CopyResult copy(const Query& query) override;
    Status add(const Query& query, const Attributes& attributes) override;
    Status update(const Query& query, const Attributes& attributes) override;
    Status remove(const Query& query) override;

    // Every later call of `operation` answers `status` and changes nothing; no value restores it.
    // An injected success on copy answers without data.
    void inject(Operation operation, std::optional<Status> status);

    // The item as stored, or nothing.
    std::optional<Attributes> item(const Query& query) const;
    // Puts an item in place directly, as another process would have.
    void put(const Query& query, Attributes attributes);

    const std::vector<Operation>& calls() const { return calls_; }

private:
    using Key = std::tuple<std::string, std::string, bool>;
    static Key keyOf(const Query& query) { return { query.service, query.account, query.synchronizable }; }
    std::optional<Status> injected(Operation operation);

    std::map<Key, Attributes> items_;
    std::map<Operation, Status> injected_;
    std::vector<Operation> calls_;
};

} // namespace nocturo::test
