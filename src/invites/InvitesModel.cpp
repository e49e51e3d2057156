#include "invites/InvitesModel.h"

#include <utility>

#include "account/Account.h"
#include "async/Executor.h"

namespace nocturo {

InvitesModel::InvitesModel(Account& account)
    : account_(account)
{
}

void InvitesModel::reset()
{
    access = std::nullopt;
    list = std::nullopt;
    busy = false;
    problem = std::nullopt;
    note = std::nullopt;
    accessRead_.reset();
    listRead_.reset();
}

async::Task<void> InvitesModel::refreshAccess(bool force)
{
    if (!account_.email.get()) {
        reset();
        co_return;
    }
    const double now = async::Executor::current().now(async::Clock::continuous);
    const double fresh = access.get() && access.get()->member ? memberInterval : waitlistInterval;
    if (!force && accessRead_ && now - *accessRead_ < fresh) {
        co_return;
    }
    accessRead_ = now;
    const std::int64_t generation = account_.generation();
    try {
        auto standing = co_await account_.accessStanding();
        if (account_.generation() == generation) {
            access = std::move(standing);
        }
    } catch (...) {
        if (account_.generation() == generation) {
            accessRead_.reset();
        }
    }
}

} // namespace nocturo
