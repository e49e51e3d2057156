#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/AccessStanding.h"
#include "account/AccountKeychain.h"
#include "account/BrowserSignIn.h"
#include "account/BuildSettings.h"
#include "account/HandoffCode.h"
#include "account/HostedDevice.h"
#include "account/HostedInvite.h"
#include "account/HostedStatus.h"
#include "account/InviteList.h"
#include "account/MintedDevice.h"
#include "async/Continuation.h"
#include "async/Executor.h"
#include "async/Published.h"
#include "async/SharedTask.h"
#include "async/Task.h"
#include "base/Clock.h"
#include "base/Url.h"
#include "platform/BrowserSession.h"
#include "platform/HttpTransport.h"
#include "platform/SecretStore.h"

namespace nocturo {

// The one session holder and service client. Lives on the main thread; every request of the account
// goes out through send(), only to https, without cookies, cache or redirects. Failures are thrown as
// AccountError. The service calls and accessToken are virtual so models can be tested with a fake.
class Account : public async::Observable {
public:
    // The authentication backend as the web endpoint announces it.
    struct Project {
        base::Url url; // https, with a host
        std::string key; // publishable key, sent as "apikey"
    };

    // The token endpoint's reply.
    struct Grant {
        struct User {
            std::optional<std::string> email;
        };
        std::string access_token;
        std::optional<std::string> refresh_token;
        double expires_in = 0;
        std::optional<User> user;

        // Throws AccountError::unsupported when the body is not a grant.
        static Grant decode(std::string_view body);
    };

    // The cached access token and its local expiry.
    struct Access {
        std::string token;
        base::WallTime expires;
    };

    using Pairs = std::vector<std::pair<std::string, std::string>>;

    // With `restore`, a saved sign-in of this build is taken from the store (no network access). A
    // store that cannot answer at once finishes the restore later (see restoring()).
    // Timers, the refresh task and the wall clock come from `executor`.
    Account(async::Executor& executor, platform::HttpTransport& transport, platform::SecretStore& store,
        BuildSettings settings, bool restore);
    virtual ~Account();

    Account(const Account&) = delete;
    Account& operator=(const Account&) = delete;

    // The signed-in e-mail; none means signed out ("Signed in" when no e-mail could be found).
    async::Published<std::optional<std::string>> email { *this };
    // A browser sign-in is running.
    async::Published<bool> busy { *this, false };
    // The last user-facing problem of the session, or none.
    async::Published<std::optional<std::string>> problem { *this };

    // Session epoch: rises at each sign-in, end of session and adoption of another e-mail.
    std::int64_t generation() const { return generation_; }

    // Called after a sign-in, every end of session and adoption of another account.
    std::function<void()> onSessionChange;
    // Called after a successful browser sign-in only, right after onSessionChange.
    std::function<void()> onSignedIn;
    // The saved sign-in is still being read; it is taken up as at creation when it comes, unless a
    // session began or ended meanwhile.
    bool restoring() const { return restoring_.get(); }
    // Called once when a restore that outlived creation ends, whatever it found.
    std::function<void()> onRestored;
    // Makes the browser session of each sign-in (set by whoever wires the account).
    platform::BrowserSessionFactory browserSessions;

    // The web endpoint's "/api/account/config".
    base::Url configURL() const;
    // The API endpoint the service calls are appended to.
    base::Url api() const;
    const BuildSettings& settings() const { return settings_; }

    // --- Session -------------------------------------------------------------------------------------

    // Ends the session at once (before any suspension), then tells the backend, best effort and silently.
    async::Task<void> signOut();
    // Ends the session without suspending: new generation, tokens and saved sign-in gone, problem set.
    void end(std::optional<std::string> problem);
    // The backend's address and key; fetched once, then cached for the life of the object.
    async::Task<Project> projectConfig();
    // POST to the backend's token endpoint with the form `pairs`; `grant` picks the error mapping.
    async::Task<Grant> token(std::string grant, Pairs pairs);
    // Holds and saves a grant under `email`; a failed save shows a problem but keeps the session.
    void keep(const Grant& grant, std::string email);
    // Sends one request as it is, returning any reply (3xx included); only https, else unavailable.
    async::Task<platform::HttpReply> send(platform::HttpRequest request);

    // --- Access tokens -------------------------------------------------------------------------------

    // A bearer token: the cached one while more than 60 s remain, else one shared refresh.
    virtual async::Task<std::string> accessToken(bool forceRefresh = false);
    // Takes over a sign-in that another copy saved; writes nothing to the store.
    void adopt(const AccountKeychain::Stored& stored);

    // --- Service calls -------------------------------------------------------------------------------

    virtual async::Task<HostedStatus> status();
    virtual async::Task<void> nightPass(int minutes);
    virtual async::Task<std::vector<HostedDevice>> devices();
    virtual async::Task<void> removeDevice(std::string id);
    // `timezone` is sent only when it looks like a zone identifier.
    virtual async::Task<MintedDevice> mintDevice(
        std::string client, std::string label, std::optional<std::string> timezone);
    virtual async::Task<AccessStanding> accessStanding();
    virtual async::Task<AccessStanding> join(std::string invite);
    virtual async::Task<InviteList> invites();
    virtual async::Task<HostedInvite> createInvite(std::optional<std::string> label);
    virtual async::Task<void> revokeInvite(std::string id);
    virtual async::Task<HandoffCode> handoff();

    // --- Browser sign-in (AccountSignIn.cpp) ---------------------------------------------------------

    // Runs the whole browser sign-in; never throws, failures land in `problem`.
    async::Task<void> signIn();
    // The Cancel action: ends a sign-in that waits for the browser without a problem text.
    void cancelSignIn();
    // Longer than anyone takes to sign in on the web page; the pending request is not worth keeping after.
    static constexpr double browserWaitSeconds = 10 * 60;
    // Opens the authorize page and waits for the callback URL, at most browserWaitSeconds; a wait
    // that runs out ends like a closed browser.
    async::Task<base::Url> openBrowser(base::Url url);
    // Resumes the waiting sign-in at most once.
    void finishBrowser(std::optional<base::Url> url, std::exception_ptr error);

    // --- State, read-only for views and tests --------------------------------------------------------

    bool restores() const { return restores_; }
    const std::optional<std::string>& refreshToken() const { return refreshToken_; }
    const std::optional<std::string>& known() const { return known_; }
    const std::optional<Access>& access() const { return access_; }
    const std::optional<Project>& project() const { return project_; }
    bool refreshInFlight() const { return refreshing_.has_value(); }

protected:
    std::int64_t generation_ = 0;

private:
    // A whole exchange gets the session's resource limit of 30 s (a request's own 60 s limit never
    // comes into play under it); send() adds the 15 s limit between bytes.
    static constexpr double timeoutSeconds = 30;

    // One authenticated API call: token, request, one refresh and resend after 401, status check.
    struct Call {
        std::string method;
        base::Url url;
        std::optional<std::string> body; // JSON; sent with "Content-Type"
        bool accept = true; // "Accept: application/json"
        int success = 200;
        int alsoSuccess = 0; // the DELETE calls take 404 as done too
    };
    Call apiCall(std::string method, std::string_view path, std::optional<std::string> body, bool accept,
        int success, int alsoSuccess = 0) const;
    async::Task<platform::HttpReply> call(Call call);
    platform::HttpRequest request(const Call& call, const std::string& token) const;
    // DELETE of one item by id; unsupported (before any token is asked for) unless the id is a UUID.
    Call deleteCall(std::string_view path, std::string_view id) const;

    async::Task<std::string> joinRefresh(async::SharedTask<Grant> refresh, std::int64_t epoch);
    async::Task<std::string> ownRefresh(async::SharedTask<Grant> refresh, std::int64_t epoch);
    // What the saved sign-in says about the held session (another copy refreshed, switched or left).
    AccountKeychain::Sync compareWithStore();
    Pairs refreshPairs(const std::string& refreshToken) const;
    void cancelRefresh();
    base::WallTime now() const;

    void restored(const platform::SecretStore::CopyResult& result);
    // The sign-in a read of the store holds, when it is this build's and no session began or ended
    // since creation (another build's is removed).
    std::optional<AccountKeychain::Stored> savedSignIn(const platform::SecretStore::CopyResult& result);

    async::Executor& executor_;
    platform::HttpTransport& transport_;
    platform::SecretStore& store_;
    BuildSettings settings_;

    std::optional<Project> project_;
    const bool restores_;
    std::optional<std::string> known_;
    std::optional<std::string> refreshToken_;
    std::optional<Access> access_;
    std::optional<async::SharedTask<Grant>> refreshing_;
    std::unique_ptr<platform::BrowserSession> browser_;
    std::optional<async::Continuation<base::Url>> waiting_;
    // Ends a browser wait that nobody will ever answer (the user closed the tab).
    std::optional<async::TimerId> browserDeadline_;
    std::unique_ptr<SignInAnchor> anchor_; // made on first use
    // Announced as the account's other state is, so that views waiting for the answer redraw.
    async::Published<bool> restoring_ { *this, false };
    bool constructed_ = false;
    // Lets a late answer of the store find out that the account is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Reads the store again until a restore that found it locked can tell.
    async::Subscription retryRestore_;
};

} // namespace nocturo
