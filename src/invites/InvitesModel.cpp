/*
 * Keeps the invites screen's state: the account's access standing, its invite list, a busy marker
 * for the running action, and a problem or note sentence. The two refreshes are throttled by the
 * read stamps `accessRead_` and `listRead_`. Every call to the account records
 * `account_.generation()` before awaiting and drops its result if the generation has changed
 * since. The actions join, create and revoke each set `busy` so that a second action is refused,
 * clear the old messages, and end by clearing `busy`. Create and revoke reload the list before
 * clearing `busy`.
 */
#include "invites/InvitesModel.h"

#include <utility>

#include "account/Account.h"
#include "account/AccountError.h"
#include "account/HostedDevice.h"
#include "account/InviteCode.h"
#include "account/ReferralLink.h"
#include "async/Executor.h"
#include "base/Url.h"
#include "platform/Pasteboard.h"
#include "ui/Format.h"

namespace nocturo {

namespace {

constexpr const char* joinAction = "join";
constexpr const char* createAction = "create";
constexpr const char* lettingIn = "Nocturo is letting people in a few at a time.";

// Rethrows the error to reach an AccountError's own message; any other exception shows the generic
// unavailable message.
std::string failureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AccountError& e) {
        return e.message();
    } catch (...) {
        return AccountError(AccountError::unavailable).message();
    }
}

} // namespace

InvitesModel::InvitesModel(Account& account)
    : account_(account)
{
}

double InvitesModel::now() const
{
    return async::Executor::current().now(async::Clock::wall);
}

// The stamps are cleared too, so the first refresh after signing in again reads at once.
void InvitesModel::reset()
{
    access = std::nullopt;
    list = std::nullopt;
    busy = std::nullopt;
    problem = std::nullopt;
    note = std::nullopt;
    accessRead_.reset();
    listRead_.reset();
}

void InvitesModel::fail(std::exception_ptr error)
{
    problem = failureText(std::move(error));
}

async::Task<void> InvitesModel::refreshAccess(bool force)
{
    // Signed out: nothing is kept, so a later sign-in never sees the previous account's data.
    if (!account_.email.get()) {
        reset();
        co_return;
    }
    // The throttle window depends on the standing already held: `memberInterval` once a member,
    // `waitlistInterval` before that.
    const double window = access.get() && access.get()->member ? memberInterval : waitlistInterval;
    const double started = now();
    // A stamp later than now (the clock was set back) counts as recent.
    if (!force && accessRead_ && started - *accessRead_ < window) {
        co_return;
    }
    // The stamp is set before the await, so a second refresh started while this read runs sees a
    // recent stamp and returns.
    accessRead_ = started;
    const std::int64_t generation = account_.generation();
    std::optional<AccessStanding> standing;
    try {
        standing = co_await account_.accessStanding();
    } catch (...) {
        // A failed read keeps the standing shown and lets the next refresh try again.
    }
    // The account changed during the read (signed out or switched), so the answer belongs to no
    // one shown and is dropped.
    if (account_.generation() != generation) {
        co_return;
    }
    if (standing) {
        access = std::move(standing);
    } else {
        // Without a stamp the next refresh tries again instead of waiting out the window.
        accessRead_.reset();
    }
}

async::Task<void> InvitesModel::refreshInvites(bool force)
{
    if (!account_.email.get()) {
        reset();
        co_return;
    }
    const double started = now();
    if (!force && listRead_ && started - *listRead_ < listInterval) {
        co_return;
    }
    listRead_ = started;
    const std::int64_t generation = account_.generation();
    std::optional<InviteList> read;
    std::exception_ptr error;
    try {
        read = co_await account_.invites();
    } catch (...) {
        error = std::current_exception();
    }
    if (account_.generation() != generation) {
        co_return;
    }
    if (read) {
        list = std::move(read);
        // Only the unreachable message belongs to the list; an action's own failure stays up.
        if (problem.get() == AccountError(AccountError::unavailable).message()) {
            problem = std::nullopt;
        }
        co_return;
    }
    // A failed read shows a problem only when there is no list yet; an older list stays up without
    // an error.
    listRead_.reset();
    if (!list.get()) {
        fail(error);
    }
}

async::Task<bool> InvitesModel::join(std::string text)
{
    // An action is already running; its own result will settle `busy`.
    if (busy.get()) {
        co_return false;
    }
    note = std::nullopt;
    const auto code = InviteCode::parse(text);
    if (!code) {
        // A text that doesn't parse as a code is refused here, before any request, and `busy` is
        // never set.
        problem = std::string(pasteSentence);
        co_return false;
    }
    busy = std::string(joinAction);
    problem = std::nullopt;
    const std::int64_t generation = account_.generation();
    std::optional<AccessStanding> standing;
    std::exception_ptr error;
    try {
        standing = co_await account_.join(*code);
    } catch (...) {
        error = std::current_exception();
    }
    if (account_.generation() != generation) {
        busy = std::nullopt;
        co_return false;
    }
    if (!standing) {
        fail(error);
        busy = std::nullopt;
        co_return false;
    }
    const bool member = standing->member;
    access = std::move(standing);
    // The standing from join counts as a fresh read, so a refreshAccess inside the window skips
    // it.
    accessRead_ = now();
    // The code was accepted but the account is still not a member, so the standing is shown and
    // the join reports failure.
    if (!member) {
        problem = std::string(notWorkingSentence);
        busy = std::nullopt;
        co_return false;
    }
    // Runs while `busy` is still set, before join returns true.
    if (onJoined) {
        onJoined();
    }
    busy = std::nullopt;
    co_return true;
}

async::Task<bool> InvitesModel::create(std::string label)
{
    if (busy.get() || !account_.email.get()) {
        co_return false;
    }
    busy = std::string(createAction);
    problem = std::nullopt;
    note = std::nullopt;
    const std::int64_t generation = account_.generation();
    std::optional<HostedInvite> made;
    std::exception_ptr error;
    try {
        made = co_await account_.createInvite(InviteCode::label(label));
    } catch (...) {
        error = std::current_exception();
    }
    if (account_.generation() != generation) {
        busy = std::nullopt;
        co_return false;
    }
    if (made) {
        // Only a valid invite's link is copied; `notALink` leaves no note.
        if (made->valid()) {
            switch (copyLink(made->url)) {
            case LinkCopy::copied:
                note = std::string(madeNote);
                break;
            case LinkCopy::refused:
                note = std::string(madeNotCopiedNote);
                break;
            case LinkCopy::notALink:
                break;
            }
        }
    } else {
        fail(error);
    }
    // The busy look stays until the new list is in.
    co_await refreshInvites(true);
    busy = std::nullopt;
    co_return made.has_value();
}

async::Task<void> InvitesModel::revoke(HostedInvite invite)
{
    // An invite someone has already joined can't be revoked. `busy` holds the invite's id rather
    // than an action name, so the screen can tell which row is working.
    if (busy.get() || !account_.email.get() || invite.joined) {
        co_return;
    }
    busy = invite.id;
    problem = std::nullopt;
    note = std::nullopt;
    const std::int64_t generation = account_.generation();
    std::exception_ptr error;
    try {
        co_await account_.revokeInvite(invite.id);
    } catch (...) {
        error = std::current_exception();
    }
    if (account_.generation() != generation) {
        busy = std::nullopt;
        co_return;
    }
    if (error) {
        fail(error);
    } else {
        note = std::string(revokedNote);
    }
    // The list is reloaded whether or not the revoke failed.
    co_await refreshInvites(true);
    busy = std::nullopt;
}

InvitesModel::LinkCopy InvitesModel::copyLink(const std::string& url)
{
    const auto parsed = base::Url::parse(url);
    if (!parsed) {
        return LinkCopy::notALink;
    }
    platform::Pasteboard& pasteboard = platform::Pasteboard::general();
    // The pasteboard is cleared before writing, so a refused write doesn't leave an earlier text
    // to be pasted as the link.
    pasteboard.clear();
    return pasteboard.setText(parsed->text()) ? LinkCopy::copied : LinkCopy::refused;
}

void InvitesModel::copy(const HostedInvite& invite)
{
    if (invite.valid()) {
        noteCopy(copyLink(invite.url));
    }
}

void InvitesModel::noteCopy(LinkCopy copy)
{
    // `notALink` changes nothing, so an earlier problem or note stays.
    if (copy != LinkCopy::notALink) {
        problem = std::nullopt;
        note = std::string(copy == LinkCopy::copied ? copiedNote : notCopiedNote);
    }
}

void InvitesModel::copyShareLink()
{
    const auto& standing = access.get();
    if (!standing) {
        return;
    }
    // Nothing is copied when the share address doesn't yield a referral link.
    if (const auto link = ReferralLink::url(standing->shareUrl)) {
        noteCopy(copyLink(link->text()));
    }
}

async::Task<void> InvitesModel::clearOnSuccess(
    async::Task<bool> action, std::function<void(std::string)> clear)
{
    // The field is emptied only when the action reports success, for example after a join that
    // made the account a member.
    const bool done = co_await std::move(action);
    if (done) {
        clear("");
    }
}

std::string InvitesModel::headline(const std::optional<AccessStanding>& standing)
{
    // Without a known position the headline leaves the number out.
    if (standing && standing->waitlist && standing->waitlist->position) {
        return "You're #" + Format::count(*standing->waitlist->position) + " on the waitlist";
    }
    return "You're on the waitlist";
}

std::string InvitesModel::subline(const std::optional<AccessStanding>& standing)
{
    // A count is shown only from 2 upward; 0 or 1 gives the plain sentence alone.
    if (standing && standing->waitlist && standing->waitlist->waiting >= 2) {
        return Format::count(standing->waitlist->waiting) + " people are waiting. " + lettingIn;
    }
    return lettingIn;
}

std::optional<std::string> InvitesModel::referrals(std::int64_t count)
{
    // Zero or a negative count gives no sentence at all.
    if (count <= 0) {
        return std::nullopt;
    }
    if (count == 1) {
        return "1 friend has joined through your link.";
    }
    return Format::count(count) + " friends have joined through your link.";
}

std::string InvitesModel::status(const HostedInvite& invite, Date now)
{
    // Checked in this order: active, then joined, then the expiry of an invite still waiting.
    if (invite.active) {
        return "Using Nocturo";
    }
    if (invite.joined) {
        return "Joined";
    }
    std::optional<Date> expiry;
    // An `expiresAt` that doesn't parse leaves no expiry; when `timeLeft` then returns nothing,
    // the label is just "Waiting".
    if (const auto date = HostedDevice::date(invite.expiresAt)) {
        expiry = std::chrono::time_point_cast<Date::duration>(*date);
    }
    const auto left = Format::timeLeft(expiry, now);
    return left ? "Waiting \xC2\xB7 " + *left : std::string("Waiting");
}

} // namespace nocturo
