/*
 * Runs the computer's side of the phone link for the interface. It keeps the enabled and rotate
 * flags in defaults, the credential in the secret store, and drives a LinkServer. enable and the
 * restore path both go through start, which loads or generates the credential, saves it and starts
 * the server; revoke stops the server and deletes the item. publish records the latest Activity,
 * and once the server has started, handOver turns it into a validated LinkSnapshot. Server reports
 * come back through the main thread into detail and peers.
 */
#include "link/MacSharing.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/LocalCalendar.h"
#include "link/LinkError.h"
#include "link/LinkKeychain.h"

namespace nocturo {

// Without a transport, the server runs on an UnavailableLink bound to this executor.
MacSharing::MacSharing(bool restore, Services services, async::Executor& executor)
    : services_(services)
    , executor_(executor)
    , noLink_(services.transport ? nullptr : std::make_unique<platform::UnavailableLink>(executor))
    , server_(services.transport ? *services.transport : *noLink_)
    , alive_(std::make_shared<MacSharing*>(this))
{
    // The server reports on its own queue, so each report is reposted to the main thread; the weak
    // alive_ pointer makes reports arriving after destruction do nothing.
    server_.setStateHandler([alive = std::weak_ptr<MacSharing*>(alive_), main = async::MainThread(executor)](
                                const std::string& text, int count) {
        main.post([alive, text, count] {
            if (auto self = alive.lock()) {
                MacSharing& sharing = **self;
                // After a failed revoke, the server's later "off" report would overwrite the
                // storage problem; instead that report shows the problem once and clears it.
                if (sharing.revokeProblem_ && text == LinkServer::offText) {
                    sharing.detail = *std::exchange(sharing.revokeProblem_, std::nullopt);
                } else {
                    sharing.detail = text;
                }
                sharing.peers = count;
            }
        });
    });
    // Restores only when the caller asks and the stored flag says the link was on.
    if (restore && services_.defaults.boolean(enabledKey)) {
        // The link comes back once the store has answered: a store that is still starting holds up
        // nothing else.
        services_.secrets.copyLater(LinkKeychain::base(LinkKeychain::macRole),
            [alive = std::weak_ptr<MacSharing*>(alive_)](const platform::SecretStore::CopyResult& saved) {
                // Unless the user turned the link on or off by hand meanwhile.
                auto self = alive.lock();
                // waitsForRestore turns false once the user has enabled the link (enabled set) or
                // revoked it (flag cleared), so a late answer overrides neither.
                if (self && (*self)->waitsForRestore()) {
                    (*self)->start(false, saved);
                    if (!saved.told()) {
                        (*self)->retryRestore();
                    }
                }
            });
    }
}

bool MacSharing::waitsForRestore() const
{
    return !enabled.get() && services_.defaults.boolean(enabledKey);
}

void MacSharing::retryRestore()
{
    // A locked keyring: the link comes on once it is unlocked.
    retryRestore_ = services_.secrets.retryRead(
        LinkKeychain::base(LinkKeychain::macRole), [this](const platform::SecretStore::CopyResult& saved) {
            if (!waitsForRestore()) {
                return true;
            }
            // Returning false keeps this reader waiting for an answer that tells; true ends it,
            // whether the link started or is no longer wanted.
            if (!saved.told()) {
                return false;
            }
            start(false, saved);
            return true;
        });
}

MacSharing::~MacSharing() = default;

base::WallTime MacSharing::wallNow() const
{
    // The executor's wall clock is in seconds, as handOver's multiplication by 1000 into
    // milliseconds shows.
    return base::WallTime(std::chrono::duration_cast<base::Duration>(
        std::chrono::duration<double>(executor_.now(async::Clock::wall))));
}

void MacSharing::enable(bool reveal)
{
    start(reveal, std::nullopt);
}

void MacSharing::start(bool reveal, const std::optional<platform::SecretStore::CopyResult>& saved)
{
    // A new start drops any pending revoke problem, so its reports show as usual.
    revokeProblem_.reset();
    try {
        std::optional<LinkCredential> next;
        // revoke sets rotateKey: the next start ignores the stored credential and generates a new
        // id and key.
        if (!services_.defaults.boolean(rotateKey)) {
            // saved is the restore path's earlier answer, decoded instead of asking the store
            // again.
            next = saved ? LinkKeychain::decode(*saved)
                         : LinkKeychain::load(services_.secrets, LinkKeychain::macRole);
        }
        if (!next) {
            next = LinkCredential::generate();
        }
        LinkKeychain::save(services_.secrets, *next, LinkKeychain::macRole);
        credential_ = next;
        // Cleared only after the save succeeds; if generate or save throws, the next start rotates
        // again.
        services_.defaults.setBoolean(rotateKey, false);
        // On the first successful start, the last activity is handed over before server_.start;
        // LinkServer keeps it as unsent and sends it once it starts.
        if (!std::exchange(served_, true)) {
            handOver();
        }
        server_.start(*next);
    } catch (const std::exception& error) {
        detail = error.what();
        enabled = false;
        return;
    }
    enabled = true;
    code = reveal ? std::optional(credential_->pairingCode()) : std::nullopt;
    services_.defaults.setBoolean(enabledKey, true);
}

void MacSharing::revoke()
{
    server_.stop();
    enabled = false;
    code = std::nullopt;
    credential_.reset();
    services_.defaults.setBoolean(enabledKey, false);
    services_.defaults.setBoolean(rotateKey, true);
    const auto status = services_.secrets.remove(LinkKeychain::base(LinkKeychain::macRole));
    // A missing item counts as removed.
    if (status != platform::SecretStore::success && status != platform::SecretStore::itemNotFound) {
        revokeProblem_ = LinkError(LinkError::storage).what();
        detail = *revokeProblem_;
    }
}

LinkSnapshot MacSharing::snapshot(const Activity& activity, base::WallTime now)
{
    LinkSnapshot snapshot;
    snapshot.v = 1;
    // Milliseconds since 1970, the unit that validate compares against.
    snapshot.capturedAt = std::chrono::duration<double, std::milli>(now.time_since_epoch()).count();
    // The calendar's own fields, not a date formatter: a formatter loads the locale's date symbols and
    // number formats, megabytes for one fixed "yyyy-MM-dd".
    snapshot.day = base::localDate(now).key();
    snapshot.timezone = base::currentTimeZoneIdentifier();
    snapshot.enabled = activity.enabled;
    snapshot.minutes = activity.minutes;
    snapshot.limit = activity.limit;
    for (const Activity::Reporter& reporter : activity.clients) {
        snapshot.clients.push_back({ reporter.client, reporter.active });
    }
    if (activity.tokens) {
        const TokenSummary& summary = *activity.tokens;
        // tokens stay absent unless the summary is both enabled and observed.
        if (summary.enabled && summary.observed()) {
            snapshot.tokens = summary.total;
        }
        // Partial when any enabled source has warnings or is scanning or unavailable; without a
        // token summary it stays false.
        snapshot.tokensPartial = std::any_of(
            summary.sources.begin(), summary.sources.end(), [](const auto& source) {
                return source.enabled
                    && (source.warnings > 0 || source.status == "scanning" || source.status == "unavailable");
            });
    }
    return snapshot;
}

void MacSharing::publish(const std::optional<Activity>& activity)
{
    last_ = activity;
    lastAt_ = wallNow();
    ++count_;
    // Before the first start, the activity waits in last_ for start's handOver.
    if (served_) {
        handOver();
    }
}

void MacSharing::handOver()
{
    if (!last_) {
        server_.publish(std::nullopt);
        return;
    }
    LinkSnapshot built = snapshot(*last_, lastAt_);
    try {
        // Validated at the current time, so an activity published more than 35 seconds earlier is
        // sent as nothing. LinkServer validates again at every send, so a phone that connects once
        // the stored day is that old gets the unavailable line until the next publish.
        built.validate(executor_.now(async::Clock::wall) * 1000);
    } catch (const LinkError&) {
        server_.publish(std::nullopt);
        return;
    }
    server_.publish(std::move(built));
}

} // namespace nocturo
