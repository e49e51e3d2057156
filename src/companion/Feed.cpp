/*
 * Polls the day's activity and publishes it as observable state. A coroutine loop reads the hosted
 * status while an email is signed in and the local loopback endpoint otherwise, then naps for the
 * delay that poll returns. Every poll result goes through apply, which sets activity, source and
 * hosted together, publishes the day for sharing and may send one reminder per local day. wakeLoop
 * cancels the current nap so the loop polls again at once; session changes, invite admission and a
 * granted night pass use it. A result is dropped when the account's generation changed while it
 * was being fetched.
 */
#include "companion/Feed.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <exception>
#include <utility>

#include "account/Account.h"
#include "account/AccountError.h"
#include "account/BrowserSignIn.h"
#include "async/Sleep.h"
#include "base/LocalCalendar.h"
#include "devices/DevicesModel.h"
#include "invites/InvitesModel.h"
#include "link/HandoffModel.h"
#include "link/MacSharing.h"

namespace nocturo {

namespace {

constexpr int nightPassMinutes = 15;

} // namespace

// Sharing and account are built from the services when none are passed in. notifiedDay_ starts
// from the stored key, so a reminder already sent today is not sent again after a restart.
Feed::Feed(Services services, std::unique_ptr<MacSharing> sharing, std::unique_ptr<Account> account,
    bool startPolling)
    : live(startPolling)
    , services_(services)
    , sharing_(sharing ? std::move(sharing)
                       : std::make_unique<MacSharing>(
                           true, MacSharing::Services { services.defaults, services.secrets, services.link }))
    , account_(account ? std::move(account)
                       : std::make_unique<Account>(services.executor, services.transport, services.secrets,
                           BuildSettings::current(), startPolling))
    , devices_(std::make_unique<DevicesModel>(*account_))
    , invites_(std::make_unique<InvitesModel>(*account_))
    , reminders_(std::make_unique<ReminderPermission>(
          services.notifications, services.center, startPolling, ReminderPermission::State::notAsked))
    , handoff_(std::make_unique<HandoffModel>(*account_))
    , notifiedDay_(services.defaults.string(notifiedDayKey).value_or(""))
{
    // Admission from invites is wired even without polling; the session hooks and the loop below
    // only start with polling.
    invites_->onJoined = [this] { admitted(); };
    if (!startPolling) {
        return;
    }
    account_->onSessionChange = [this] { sessionChanged(); };
    // Ends the restore wait at once when the restore finishes, instead of after a full syncedWait;
    // outside that wait it leaves the nap alone.
    account_->onRestored = [this] {
        if (awaitingRestore_) {
            nap_.cancel();
        }
    };
    // Captures defaults and workspace by reference and a copy of the settings as they are now; the
    // web setup page opens at most once, across launches, through the stored flag.
    account_->onSignedIn = [&defaults = services_.defaults, &workspace = services_.workspace,
                               settings = account_->settings()] {
        if (defaults.boolean(openedWebSetupKey)) {
            return;
        }
        // Written first, so a crash while opening never opens the page twice.
        defaults.setBoolean(openedWebSetupKey, true);
        workspace.open(WebSetup::url(settings).text());
    };
    spawn(run());
}

Feed::~Feed() = default;

// Both a missing day and an unknown stage read as pet.
Stage Feed::pip() const
{
    const auto& day = activity.get();
    const Stage stage = day ? day->stage.stage() : Stage::unknown;
    return stage == Stage::unknown ? Stage::pet : stage;
}

// The waitlist shows pet and a checked, empty feed shows sleepy before the day's own stage is
// consulted.
Stage Feed::desktopStage() const
{
    if (waitlisted.get()) {
        return Stage::pet;
    }
    if (checked.get() && !activity.get()) {
        return Stage::sleepy;
    }
    return pip();
}

void Feed::admitted()
{
    // Activity stays as it was until the loop's next poll, which the wake starts at once.
    waitlisted = false;
    error = admittedSentence;
    wakeLoop();
}

// wake_ covers a wake that arrives mid-poll, when there is no nap to cancel: the loop then skips
// its next nap. Cancelling nap_ ends a nap in progress.
void Feed::wakeLoop()
{
    wake_ = true;
    nap_.cancel();
}

void Feed::sessionChanged()
{
    // The three models drop what they hold for the previous session before the next poll.
    devices_->reset();
    invites_->reset();
    handoff_->reset();
    waitlisted = false;
    wakeLoop();
}

async::Task<void> Feed::run()
{
    // A saved sign-in still on its way from a store that is slow to answer (a keyring starting with the
    // session): the first poll waits for it, however long the store takes within its own time limit, so
    // that a signed-in user is never read signed out. A store that fails or gives up leaves the user
    // signed out. A sign-in by hand meanwhile goes first.
    while (account_->restoring() && !account_->email.get() && !async::isCancelled()) {
        // Lets onRestored cancel this nap; a wake during the wait is consumed below, since the
        // first poll follows anyway.
        awaitingRestore_ = true;
        nap_ = async::spawn(napFor(syncedWait), services_.executor);
        co_await nap_;
        awaitingRestore_ = false;
        wake_ = false;
    }
    while (!async::isCancelled()) {
        double delay = 0;
        if (account_->email.get()) {
            // Each poll returns the delay until the next one; 0 means poll again at once.
            delay = co_await syncHosted();
        } else {
            delay = co_await readLocal();
        }
        // Set after the first poll of either kind, so readers can tell "no day found" from "not
        // looked yet".
        checked = true;
        // A wake arrived during the poll: poll again without napping.
        if (wake_) {
            wake_ = false;
            continue;
        }
        nap_ = async::spawn(napFor(delay), services_.executor);
        co_await nap_;
        wake_ = false;
    }
}

// Swallows cancellation, so awaiting a cancelled nap returns normally and the loop goes on.
async::Task<void> Feed::napFor(double seconds)
{
    try {
        co_await async::sleep(seconds, async::Clock::continuous);
    } catch (const async::CancellationError&) {
        // A wake: the loop polls at once.
    }
}

async::Task<double> Feed::syncHosted()
{
    const std::int64_t generation = account_->generation();
    std::optional<HostedStatus> status;
    std::exception_ptr thrown;
    try {
        status = co_await account_->status();
    } catch (...) {
        thrown = std::current_exception();
    }
    // A sign-in or sign-out during the request makes its answer belong to another session.
    const bool stale = account_->generation() != generation;

    if (status) {
        if (stale) {
            // A stale status is discarded and the loop polls again at once for the current
            // session.
            co_return 0;
        }
        waitlisted = false;
        apply(Activity::fromHosted(*status), Source::synced, *status);
        lastSynced_ = services_.executor.now(async::Clock::wall);
        // Both models decide for themselves whether their data is old enough; nobody waits for them.
        spawn(devices_->refresh(false));
        spawn(invites_->refreshAccess(false));
        co_return syncedWait;
    }

    const AccountError failure = AccountError::from(thrown);
    if (failure.kind() == AccountError::rateLimited) {
        // Waits what the server asks, but never less than syncedWait.
        co_return std::max(failure.seconds(), syncedWait);
    }
    if (stale || failure.kind() == AccountError::signedOut) {
        co_return 0;
    }
    // The account exists but needs an invite: no day, waitlisted, and invite access is refreshed
    // before the next poll.
    if (failure.kind() == AccountError::inviteRequired) {
        apply(std::nullopt, Source::synced, std::nullopt);
        waitlisted = true;
        co_await invites_->refreshAccess(false);
        co_return syncedWait;
    }

    const double now = services_.executor.now(async::Clock::wall);
    // After a failure a synced day is kept while the last success is younger than keepSyncedFor,
    // so a brief outage doesn't blank the dashboard.
    if (source.get() == Source::synced && activity.get() && lastSynced_
        && now - *lastSynced_ < keepSyncedFor) {
        co_return syncedWait;
    }
    // Otherwise the day is cleared and the error names the failure; unavailable gets the fixed
    // unreachable sentence.
    apply(std::nullopt, Source::synced, std::nullopt);
    error = failure.kind() == AccountError::unavailable ? std::string(unreachableSentence)
                                                        : failure.message(account_->settings());
    co_return syncedWait;
}

// Only a 200 reply is decoded; any other status or thrown error gives no day and the sign-in
// sentence.
async::Task<double> Feed::readLocal()
{
    const std::int64_t generation = account_->generation();
    std::optional<Activity> day;
    try {
        const platform::HttpReply reply
            = co_await services_.transport.send(platform::loopbackDayRequest(services_.loopbackPort));
        if (reply.status == 200) {
            day = Activity::decode(reply.body);
        }
    } catch (...) {
        // No listener, the time limit, an over-large body: all read as "no day here".
    }
    if (account_->generation() != generation) {
        co_return 0;
    }
    if (day) {
        apply(std::move(day), Source::local, std::nullopt);
    } else {
        apply(std::nullopt, Source::local, std::nullopt);
        error = signInSentence;
    }
    co_return localWait;
}

// The vampire, late and status flags are read before day and status are moved. Without a hosted
// status any night-pass problem is cleared, and a reminder is attempted only when live and the
// day's stage is vampire.
void Feed::apply(std::optional<Activity> day, Source from, std::optional<HostedStatus> status)
{
    const bool vampire = day && day->stage.stage() == Stage::vampire;
    const bool late = status && status->pastCurfew;
    const bool withStatus = status.has_value();
    activity = std::move(day);
    source = from;
    hosted = std::move(status);
    if (!withStatus) {
        passProblem = std::nullopt;
    }
    sharing_->publish(activity.get());
    if (live && vampire) {
        spawn(notifyOnce(late));
    }
}

void Feed::takeNightPass()
{
    // Ignored while a request is pending or no email is signed in, so one tap sends at most one
    // request.
    if (passBusy.get() || !account_->email.get()) {
        return;
    }
    passBusy = true;
    passProblem = std::nullopt;
    spawn(nightPass());
}

async::Task<void> Feed::nightPass()
{
    std::exception_ptr thrown;
    try {
        co_await account_->nightPass(nightPassMinutes);
    } catch (...) {
        thrown = std::current_exception();
    }
    // Applied whatever happened meanwhile: the pass was granted or refused for this user either way.
    if (thrown) {
        passProblem = AccountError::from(thrown).message(account_->settings());
    } else {
        // A granted pass changes the hosted status, so the loop polls at once to show it.
        wakeLoop();
    }
    passBusy = false;
}

// The day key is checked before and after the authorization await, and recorded before posting, so
// overlapping calls post at most one reminder per local day.
async::Task<void> Feed::notifyOnce(bool late)
{
    const std::string key = dayKey(wallNow());
    if (key == notifiedDay_) {
        co_return;
    }
    const auto authorization = co_await services_.notifications.authorization();
    if (authorization != platform::Notifications::Authorization::authorized) {
        co_return;
    }
    // Another reminder may have gone out while this one asked.
    if (key == notifiedDay_) {
        co_return;
    }
    // Recorded before posting, so two overlapping calls never post twice.
    notifiedDay_ = key;
    services_.defaults.setString(notifiedDayKey, key);
    // Built outside the co_await: g++ 12 destroys aggregate temporaries of an awaited call twice.
    std::string identifier = reminderPrefix + key;
    platform::Notifications::Content content { reminderTitle, late ? curfewBody : limitBody };
    bool posted = true;
    try {
        co_await services_.notifications.add(std::move(identifier), std::move(content));
    } catch (...) {
        posted = false;
    }
    // A failed post clears the record in memory and storage, so a later vampire poll the same day
    // can try again.
    if (!posted) {
        notifiedDay_.clear();
        services_.defaults.remove(notifiedDayKey);
    }
}

// The start of the local day, printed in UTC with a "+0000" suffix; one key per local day even
// where local midnight falls on another UTC date. The formatted text is 25 characters, within the
// 40-byte buffer.
std::string Feed::dayKey(base::WallTime time)
{
    const auto start = std::chrono::floor<std::chrono::seconds>(base::startOfLocalDay(time));
    const std::time_t seconds = static_cast<std::time_t>(start.time_since_epoch().count());
    std::tm utc {};
    gmtime_r(&seconds, &utc);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return std::string(text, length);
}

void Feed::spawn(async::Task<void> task)
{
    async::spawn(std::move(task), services_.executor);
}

// Converts the executor's wall-clock seconds to a WallTime.
base::WallTime Feed::wallNow() const
{
    const double seconds = services_.executor.now(async::Clock::wall);
    return base::WallTime(std::chrono::duration_cast<base::Duration>(std::chrono::duration<double>(seconds)));
}

} // namespace nocturo
