/*
 * Keeps secret items in a map keyed by service, account and synchronizable, so queries that differ
 * only in synchronizable are separate items. It answers with the same statuses the SecretStore
 * interface names. Each of the four store operations first goes through injected(), which logs the
 * call. When a status has been injected for that operation, injected() supplies it and the map is
 * left alone. copyLater() either answers at once or, while holding, queues the request for
 * release() to answer in order.
 */
#include "support/InMemorySecretStore.h"

namespace nocturo::test {

// Logs every call, injected or not, so calls() lists each operation in the order it was attempted.
std::optional<InMemorySecretStore::Status> InMemorySecretStore::injected(Operation operation)
{
    calls_.push_back(operation);
    if (auto found = injected_.find(operation); found != injected_.end()) {
        return found->second;
    }
    return std::nullopt;
}

platform::SecretStore::CopyResult InMemorySecretStore::copy(const Query& query)
{
    if (auto status = injected(Operation::copy)) {
        return { *status, std::nullopt };
    }
    auto found = items_.find(keyOf(query));
    if (found == items_.end()) {
        return { itemNotFound, std::nullopt };
    }
    // An item stored without data reads back as an empty string with success.
    return { success, found->second.data.value_or(std::string()) };
}

void InMemorySecretStore::copyLater(const Query& query, std::function<void(CopyResult)> done)
{
    if (holding_) {
        held_.emplace_back(query, std::move(done));
        return;
    }
    done(copy(query));
}

void InMemorySecretStore::release()
{
    holding_ = false;
    // Moving the queue out before answering lets a callback call hold() and copyLater() again;
    // those land in the fresh held_ and wait for the next release().
    auto held = std::move(held_);
    held_.clear();
    for (auto& [query, done] : held) {
        done(copy(query));
    }
}

platform::SecretStore::Status InMemorySecretStore::add(const Query& query, const Attributes& attributes)
{
    if (auto status = injected(Operation::add)) {
        return *status;
    }
    // emplace leaves an existing item untouched, so a second add of the same key fails with
    // duplicateItem.
    return items_.emplace(keyOf(query), attributes).second ? success : duplicateItem;
}

platform::SecretStore::Status InMemorySecretStore::update(const Query& query, const Attributes& attributes)
{
    if (auto status = injected(Operation::update)) {
        return *status;
    }
    auto found = items_.find(keyOf(query));
    if (found == items_.end()) {
        return itemNotFound;
    }
    Attributes& item = found->second;
    // Only the fields the caller sets are overwritten; absent ones keep their stored values.
    if (attributes.data) {
        item.data = attributes.data;
    }
    if (attributes.label) {
        item.label = attributes.label;
    }
    if (attributes.accessibility) {
        item.accessibility = attributes.accessibility;
    }
    return success;
}

platform::SecretStore::Status InMemorySecretStore::remove(const Query& query)
{
    if (auto status = injected(Operation::remove)) {
        return *status;
    }
    return items_.erase(keyOf(query)) > 0 ? success : itemNotFound;
}

void InMemorySecretStore::inject(Operation operation, std::optional<Status> status)
{
    if (status) {
        injected_[operation] = *status;
    } else {
        injected_.erase(operation);
    }
}

std::optional<platform::SecretStore::Attributes> InMemorySecretStore::item(const Query& query) const
{
    if (auto found = items_.find(keyOf(query)); found != items_.end()) {
        return found->second;
    }
    return std::nullopt;
}

void InMemorySecretStore::put(const Query& query, Attributes attributes)
{
    items_[keyOf(query)] = std::move(attributes);
}

} // namespace nocturo::test
