#pragma once

#include <string>
#include <utility>

#include "platform/SecretStore.h"

namespace nocturo::test {

// A secret store whose every read hands over the same item's data; fuzzers feed it their input.
class OneItemStore final : public platform::SecretStore {
public:
    explicit OneItemStore(std::string data)
        : data_(std::move(data))
    {
    }
    CopyResult copy(const Query&) override { return { success, data_ }; }
    Status add(const Query&, const Attributes&) override { return unimplemented; }
    Status update(const Query&, const Attributes&) override { return unimplemented; }
    Status remove(const Query&) override { return unimplemented; }

private:
    std::string data_;
};

} // namespace nocturo::test
