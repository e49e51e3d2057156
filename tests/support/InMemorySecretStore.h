#pragma once

#include <functional>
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
    // Answers at once, unless answers are held (a store still starting).
    void copyLater(const Query& query, std::function<void(CopyResult)> done) override;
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

    // From now on copyLater() keeps its answers back until released; release() reads the store as
    // it is then and answers every held copy, in order.
    void hold() { holding_ = true; }
    void release();
    std::size_t held() const { return held_.size(); }

private:
    using Key = std::tuple<std::string, std::string, bool>;
    static Key keyOf(const Query& query) { return { query.service, query.account, query.synchronizable }; }
    std::optional<Status> injected(Operation operation);

    std::map<Key, Attributes> items_;
    std::map<Operation, Status> injected_;
    std::vector<Operation> calls_;
    bool holding_ = false;
    std::vector<std::pair<Query, std::function<void(CopyResult)>>> held_;
};

} // namespace nocturo::test
