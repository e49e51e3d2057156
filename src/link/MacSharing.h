#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "account/Activity.h"
#include "async/Executor.h"
#include "async/MainThread.h"
#include "async/Published.h"
#include "base/Clock.h"
#include "link/LinkCredential.h"
#include "link/LinkServer.h"
#include "link/LinkSnapshot.h"
#include "platform/Defaults.h"
#include "platform/LinkTransport.h"
#include "platform/SecretStore.h"
#include "platform/UnavailableLink.h"

namespace nocturo {

// Sharing the day with paired phones over the local network: turns the link on and off, keeps its
// credential, reveals the pairing code on request, hands every applied day to the link server as a
// validated summary, and mirrors the server's reports. Main thread only.
class MacSharing : public async::Observable {
public:
    struct Services {
        platform::Defaults& defaults;
        platform::SecretStore& secrets;
        // None: no link on this computer; enabling then fails with a sentence.
        platform::LinkTransport* transport = nullptr;
    };

    static constexpr const char* enabledKey = "duskward.link.enabled";
    static constexpr const char* rotateKey = "duskward.link.rotateRequired";

    // With `restore`, sharing that was on at the last quit starts again, its code hidden.
    MacSharing(bool restore, Services services, async::Executor& executor = async::Executor::current());
    ~MacSharing();

    async::Published<bool> enabled { *this, false };
    // The server's last state text, or the last failure's sentence.
    async::Published<std::string> detail { *this, LinkServer::offText };
    // Ready phones, as the server last reported.
    async::Published<int> peers { *this, 0 };
    // The pairing code while it is revealed; the pairing view sets it to show and hide the code.
    async::Published<std::optional<std::string>> code { *this };

    // The credential of the last enable that got as far as storing one; none after revoke.
    const std::optional<LinkCredential>& credential() const { return credential_; }

    // Takes the feed's day (none: no day); the phones get it as a summary when it is valid.
    void publish(const std::optional<Activity>& activity);
    // Starts (or restarts) sharing; a failure shows in `detail`.
    void enable(bool reveal);
    // Stops sharing, forgets the credential and deletes its key: the next enable pairs anew.
    void revoke();

    // The summary of a day at `now`, as the phones get it (not yet validated).
    static LinkSnapshot snapshot(const Activity& activity, base::WallTime now);

    // What the last publish handed over, and how many there were.
    const std::optional<Activity>& lastPublished() const { return last_; }
    std::size_t publishCount() const { return count_; }

private:
    base::WallTime wallNow() const;
    // Hands the last published day, as it was at its publish, to the server.
    void handOver();
    // enable() with the saved credential already read (none: read it now).
    void start(bool reveal, const std::optional<platform::SecretStore::CopyResult>& saved);
    // Sharing that was on at the last quit and is not back yet (nor turned on or off by hand since).
    bool waitsForRestore() const;
    void retryRestore();

    Services services_;
    async::Executor& executor_;
    std::unique_ptr<platform::UnavailableLink> noLink_;
    LinkServer server_;
    std::optional<LinkCredential> credential_;
    // Keeps a failed key deletion on screen past the server's "off" report.
    std::optional<std::string> revokeProblem_;
    std::shared_ptr<MacSharing*> alive_;
    std::optional<Activity> last_;
    base::WallTime lastAt_ {};
    std::size_t count_ = 0;
    // Until the link first starts, days are only kept: their summaries (the local date and time zone)
    // are made when a phone can first get them.
    bool served_ = false;
    // Reads the store again until a restore that found it locked can tell.
    async::Subscription retryRestore_;
};

} // namespace nocturo
