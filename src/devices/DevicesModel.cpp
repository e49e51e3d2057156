#include "devices/DevicesModel.h"

#include <utility>

#include "account/Account.h"
#include "async/Executor.h"

namespace nocturo {

DevicesModel::DevicesModel(Account& account, Scan scan)
    : account_(account)
    , scan_(scan ? std::move(scan) : Scan([] { return std::vector<LocalTool> {}; }))
{
}

void DevicesModel::reset()
{
    devices = std::vector<HostedDevice> {};
    local = std::vector<LocalTool> {};
    loaded = false;
    busy = false;
    problem = std::nullopt;
    lastRefresh_.reset();
}

async::Task<void> DevicesModel::refresh(bool force)
{
    if (!account_.email.get()) {
        reset();
        co_return;
    }
    const double now = async::Executor::current().now(async::Clock::continuous);
    if (!force && lastRefresh_ && now - *lastRefresh_ < refreshInterval) {
        co_return;
    }
    lastRefresh_ = now;
    const std::int64_t generation = account_.generation();
    local = scan_();
    try {
        auto list = co_await account_.devices();
        if (account_.generation() != generation) {
            co_return;
        }
        devices = std::move(list);
        loaded = true;
    } catch (...) {
        if (account_.generation() == generation) {
            lastRefresh_.reset();
        }
    }
}

} // namespace nocturo
