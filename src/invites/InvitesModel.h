#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "account/AccessStanding.h"
#include "account/HostedInvite.h"
#include "account/InviteList.h"
#include "async/Published.h"
#include "async/Task.h"

namespace nocturo {

class Account;

// The signed-in account's waitlist standing and invites, kept in step with the service, and the
// user's invite actions. One instance, owned by the feed; main thread only.
class InvitesModel : public async::Observable {
public:
    using Date = std::chrono::system_clock::time_point;

    // How long a read standing stays fresh: a minute on the waitlist, an hour once a member.
    static constexpr double waitlistInterval = 60;
    static constexpr double memberInterval = 3600;
    static constexpr double listInterval = 60;

    static constexpr const char* pasteSentence = "Paste the invite code, or the whole invite link.";
    static constexpr const char* notWorkingSentence
        = "That invite doesn't work. It may be used, expired or mistyped.";
    static constexpr const char* madeNote = "Invite made. Its link is copied.";
    static constexpr const char* revokedNote = "Invite taken back.";
    static constexpr const char* copiedNote = "Link copied.";
    // When the desktop keeps its clipboard from the application.
    static constexpr const char* madeNotCopiedNote = "Invite made. Its link couldn't be copied.";
    static constexpr const char* notCopiedNote = "Couldn't copy the link.";

    // Fetches nothing at creation.
    explicit InvitesModel(Account& account);

    async::Published<std::optional<AccessStanding>> access { *this };
    async::Published<std::optional<InviteList>> list { *this };
    // The user action under way: "join", "create" or the id of the invite being taken back.
    async::Published<std::optional<std::string>> busy { *this };
    async::Published<std::optional<std::string>> problem { *this };
    async::Published<std::optional<std::string>> note { *this };

    // Called when joining with an invite made the account a member.
    std::function<void()> onJoined;

    // Back to the state at creation; `onJoined` stays.
    void reset();
    // Signed out: resets. Unless forced, does nothing while the last request is recent. Outcomes of an
    // earlier sign-in are dropped; never throws, and a failure is never shown.
    async::Task<void> refreshAccess(bool force);
    async::Task<void> refreshInvites(bool force);
    // Joins with a typed code or a whole invite link; true when the account became a member.
    async::Task<bool> join(std::string text);
    // Makes an invite (labelled when `label` has text) and copies its link; true when it was made.
    async::Task<bool> create(std::string label);
    // Takes back an invite nobody joined with.
    async::Task<void> revoke(HostedInvite invite);
    // Put a valid invite's link, or the accepted referral link, on the pasteboard.
    void copy(const HostedInvite& invite);
    void copyShareLink();

    // Runs a view's action and empties its text field when the action answers true.
    static async::Task<void> clearOnSuccess(async::Task<bool> action, std::function<void(std::string)> clear);

    static std::string headline(const std::optional<AccessStanding>& standing);
    static std::string subline(const std::optional<AccessStanding>& standing);
    static std::optional<std::string> referrals(std::int64_t count);
    static std::string status(const HostedInvite& invite, Date now);

    std::optional<double> accessRead() const { return accessRead_; }
    std::optional<double> listRead() const { return listRead_; }

private:
    double now() const;
    enum class LinkCopy { notALink, copied, refused };
    // Clears the pasteboard and puts `url` on it when it reads as a URL.
    static LinkCopy copyLink(const std::string& url);
    // "Link copied." for a copy the desktop took, a failure note for one it refused.
    void noteCopy(LinkCopy copy);
    void fail(std::exception_ptr error);

    Account& account_;
    std::optional<double> accessRead_; // wall clock, seconds
    std::optional<double> listRead_;
};

} // namespace nocturo
