#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "account/AccessStanding.h"
#include "account/InviteList.h"
#include "async/Published.h"
#include "async/Task.h"

namespace nocturo {

class Account;

// The account's waitlist standing and invites. For now it keeps the standing in step with the
// service; joining, making and revoking invites come with the invites subsystem.
class InvitesModel : public async::Observable {
public:
    // How long a read standing stays fresh: a minute on the waitlist, an hour once a member.
    static constexpr double waitlistInterval = 60;
    static constexpr double memberInterval = 3600;

    // Fetches nothing at creation.
    explicit InvitesModel(Account& account);

    async::Published<std::optional<AccessStanding>> access { *this };
    async::Published<std::optional<InviteList>> list { *this };
    async::Published<bool> busy { *this, false };
    async::Published<std::optional<std::string>> problem { *this };
    async::Published<std::optional<std::string>> note { *this };

    // Called when joining with an invite made the account a member.
    std::function<void()> onJoined;

    // Forgets the standing, the invites and both refresh times.
    void reset();
    // Signed out: resets. Unless forced, does nothing while the standing is fresh. Applies the answer
    // only when the account's generation did not change meanwhile; never throws.
    async::Task<void> refreshAccess(bool force);

    std::optional<double> accessRead() const { return accessRead_; }

private:
    Account& account_;
    std::optional<double> accessRead_; // continuous clock
    std::optional<double> listRead_;
};

} // namespace nocturo
