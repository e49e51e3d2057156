#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "account/Account.h"
#include "account/Activity.h"
#include "account/HostedStatus.h"
#include "async/Executor.h"
#include "async/NotificationCenter.h"
#include "async/Published.h"
#include "async/Spawn.h"
#include "async/Task.h"
#include "base/Clock.h"
#include "companion/LoopbackDay.h"
#include "companion/ReminderPermission.h"
#include "link/MacSharing.h"
#include "platform/Defaults.h"
#include "platform/HttpTransport.h"
#include "platform/Notifications.h"
#include "platform/SecretStore.h"
#include "platform/Workspace.h"
#include "ui/Stage.h"

namespace nocturo {

class DevicesModel;
class InvitesModel;
class HandoffModel;

// The one model of the user's day and the owner of every other long-lived model. One endless
// main-thread loop asks the service for the day while signed in, or reads the loopback endpoint while
// signed out, and applies each outcome to the published state below.
class Feed : public async::Observable {
public:
    enum class Source {
        local, // the loopback endpoint
        synced, // the service
    };

    // The platform the feed and the models it makes run on. Everything must outlive the feed.
    struct Services {
        async::Executor& executor;
        platform::Defaults& defaults;
        // For the account's calls and the loopback read alike.
        platform::HttpTransport& transport;
        platform::SecretStore& secrets;
        platform::Notifications& notifications;
        platform::Workspace& workspace;
        async::NotificationCenter& center;
        std::uint16_t loopbackPort = platform::loopbackDayPort;
        // The phone link; none offers no link.
        platform::LinkTransport* link = nullptr;
    };

    static constexpr double syncedWait = 30;
    static constexpr double localWait = 10;
    // A synced day younger than this survives a failed poll.
    static constexpr double keepSyncedFor = 75;

    static constexpr const char* signInSentence = "Sign in to see your day with Nocturo.";
    static constexpr const char* admittedSentence = "You're in. Nocturo is fetching your day.";
    static constexpr const char* unreachableSentence
        = "Can't reach Nocturo right now. Nocturo will try again shortly.";
    static constexpr const char* reminderTitle = "Nocturo is growing tiny fangs";
    static constexpr const char* curfewBody = "It's past your curfew. A little fresh air?";
    static constexpr const char* limitBody
        = "Today's reported coding reached your limit. A little fresh air?";
    static constexpr const char* reminderPrefix = "umbervale.mac.";
    static constexpr const char* notifiedDayKey = "notifiedDay";
    static constexpr const char* openedWebSetupKey = "openedWebSetup.v1";

    // Makes the models the feed owns (a given sharing model or account is taken over). With
    // `startPolling` the account restores the saved sign-in and the loop starts on the next turn;
    // without it the feed is inert: no polling, no handlers on the account, no reminders.
    Feed(Services services, std::unique_ptr<MacSharing> sharing, std::unique_ptr<Account> account,
        bool startPolling);
    ~Feed();

    Feed(const Feed&) = delete;
    Feed& operator=(const Feed&) = delete;

    MacSharing& sharing() const { return *sharing_; }
    Account& account() const { return *account_; }
    DevicesModel& devices() const { return *devices_; }
    InvitesModel& invites() const { return *invites_; }
    ReminderPermission& reminders() const { return *reminders_; }
    HandoffModel& handoff() const { return *handoff_; }

    // The day on screen; none before the first good poll and after a failed one.
    async::Published<std::optional<Activity>> activity { *this };
    // Signed in but not yet admitted by the service.
    async::Published<bool> waitlisted { *this, false };
    async::Published<Source> source { *this, Source::local };
    // The last status of a good synced poll.
    async::Published<std::optional<HostedStatus>> hosted { *this };
    // True once the first poll has finished; assigned again after every poll.
    async::Published<bool> checked { *this, false };
    // What the popover says when there is no day; never cleared.
    async::Published<std::string> error { *this, signInSentence };
    async::Published<bool> passBusy { *this, false };
    async::Published<std::optional<std::string>> passProblem { *this };

    const bool live;

    // The stage to draw: the day's stage when it is a known one, else pet; never unknown.
    Stage pip() const;
    // The mascot's stage: pet while waitlisted, sleepy when no day is at hand after the first poll.
    Stage desktopStage() const;

    // Joining from the waitlist made the account a member.
    void admitted();
    // One signed-in poll; returns the seconds to wait before the next one.
    async::Task<double> syncHosted();
    // One signed-out poll of the loopback endpoint; returns the seconds to wait.
    async::Task<double> readLocal();
    // Asks for 15 more minutes; returns at once.
    void takeNightPass();
    // Posts the day's reminder unless one went out today; `late` picks the curfew text.
    async::Task<void> notifyOnce(bool late);

    // The reminder's day: the start of the local day of `time`, as "yyyy-MM-dd HH:mm:ss +0000" in UTC.
    static std::string dayKey(base::WallTime time);

private:
    void apply(std::optional<Activity> activity, Source source, std::optional<HostedStatus> hosted);
    void wakeLoop();
    void sessionChanged();
    async::Task<void> run();
    async::Task<void> napFor(double seconds);
    async::Task<void> nightPass();
    void spawn(async::Task<void> task);
    base::WallTime wallNow() const;

    Services services_;
    std::unique_ptr<MacSharing> sharing_;
    std::unique_ptr<Account> account_;
    std::unique_ptr<DevicesModel> devices_;
    std::unique_ptr<InvitesModel> invites_;
    std::unique_ptr<ReminderPermission> reminders_;
    std::unique_ptr<HandoffModel> handoff_;

    std::string notifiedDay_;
    std::optional<double> lastSynced_; // wall clock, seconds
    async::TaskHandle nap_;
    bool wake_ = false;
    // The first poll waits for the saved sign-in.
    bool awaitingRestore_ = false;
};

} // namespace nocturo
