/*
 * Holds the account's one session: it restores a saved sign-in from the secret store at creation,
 * trades refresh tokens at the backend's token endpoint, caches the access token with a local
 * expiry, and ends or adopts sessions. Every request goes through send, which refuses anything but
 * https and turns transport failures into AccountError::unavailable. generation_ is the shared
 * epoch: sign-out and adopting another e-mail raise it, and each refresh path compares it with the
 * epoch it began under, so a late result never lands in another session. Concurrent callers of
 * accessToken share one refresh through refreshing_: the starter keeps the grant in ownRefresh,
 * while joiners only read its token.
 */
#include "account/Account.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "account/AccountConfig.h"
#include "account/AccountError.h"
#include "base/Json.h"

namespace nocturo {

using platform::HttpReply;
using platform::HttpRequest;
using platform::SecretStore;

namespace {

// Problem texts: saveFailed when keep's save throws, deleteFailed when end's removal fails,
// sessionEnded when the refresh token can no longer continue the session.
constexpr std::string_view saveFailed
    = "Signed in, but the keyring didn't save it. You'll sign in again next launch.";
constexpr std::string_view deleteFailed = "Signed out, but the keyring still holds the old sign-in.";
constexpr std::string_view sessionEnded = "Your session ended. Sign in again.";

// A token counts as fresh while more than this is left of it.
constexpr auto freshMargin = std::chrono::seconds(60);

// An unparsable configured endpoint is reported as unavailable, the same error as an unreachable
// service.
base::Url endpoint(const std::string& text)
{
    std::optional<base::Url> url = base::Url::parse(text);
    if (!url) {
        throw AccountError(AccountError::unavailable);
    }
    return *url;
}

} // namespace

// Any JsonError raised while reading becomes unsupported. An absent or null "user" leaves user
// empty, and a user object without "email" gives a User whose email is empty.
Account::Grant Account::Grant::decode(std::string_view body)
{
    try {
        const base::Json root = base::parseJson(body);
        const base::JsonObject object(root);
        Grant grant;
        grant.access_token = object.required<std::string>("access_token");
        grant.refresh_token = object.optional<std::string>("refresh_token");
        grant.expires_in = object.required<double>("expires_in");
        if (const base::Json* user = object.find("user"); user != nullptr && !user->is_null()) {
            grant.user = User { base::JsonObject(*user).optional<std::string>("email") };
        }
        return grant;
    } catch (const base::JsonError&) {
        throw AccountError(AccountError::unsupported);
    }
}

Account::Account(async::Executor& executor, platform::HttpTransport& transport, SecretStore& store,
    BuildSettings settings, bool restore)
    : executor_(executor)
    , transport_(transport)
    , store_(store)
    , settings_(std::move(settings))
    , restores_(restore)
{
    if (!restore) {
        return;
    }
    // Set before copyLater so that an answer arriving during the call finds the flag to clear. The
    // callback holds only a weak_ptr to alive_, so an answer after destruction is dropped.
    restoring_ = true;
    store_.copyLater(AccountKeychain::base(),
        [this, alive = std::weak_ptr<bool>(alive_)](const SecretStore::CopyResult& result) {
            if (!alive.expired()) {
                restored(result);
            }
        });
    // Set only after copyLater returns, so a store that answers inside the call runs restored with
    // this still false, and onRestored stays silent for a restore that never outlived creation.
    constructed_ = true;
}

std::optional<AccountKeychain::Stored> Account::savedSignIn(const SecretStore::CopyResult& result)
{
    // A store that answers after creation may find the user already signed in or out by hand
    // meanwhile: that session holds, and the item it wrote is not the one read here.
    if (generation_ != 0 || email.get()) {
        // generation_ above zero means a session ended or was adopted since creation, and a set
        // email means one is running; either way the stored item is not the one to take up.
        return std::nullopt;
    }
    std::optional<AccountKeychain::Stored> saved;
    try {
        saved = AccountKeychain::decode(result);
    } catch (...) {
        // Left in place: a locked or damaged store must not cost the user their saved sign-in.
    }
    // A saved sign-in without a client id, or with another build's, is deleted so it is never read
    // again.
    if (saved && (!saved->client || *saved->client != settings_.clientId)) {
        store_.remove(AccountKeychain::base());
        return std::nullopt;
    }
    return saved;
}

void Account::restored(const SecretStore::CopyResult& result)
{
    restoring_ = false;
    // The first answer takes the sign-in up directly, without raising the generation or calling
    // onSessionChange, as part of creation.
    if (const auto saved = savedSignIn(result)) {
        email = saved->email;
        refreshToken_ = saved->refreshToken;
        known_ = saved->refreshToken;
    }
    // A late answer goes through adopt instead, which raises the generation and calls
    // onSessionChange unless the same e-mail is already shown.
    if (!result.told()) {
        // A locked keyring: the saved sign-in is taken up once it is unlocked, as another copy's
        // would be, unless a session began meanwhile.
        retryRestore_
            = store_.retryRead(AccountKeychain::base(), [this](const SecretStore::CopyResult& again) {
                  // Returning false keeps retrying; once the store tells, or a session has begun
                  // or ended, the retry stops, and savedSignIn then declines any item read.
                  if (!again.told() && generation_ == 0 && !email.get()) {
                      return false;
                  }
                  if (const auto saved = savedSignIn(again)) {
                      adopt(*saved);
                  }
                  return true;
              });
    }
    if (constructed_ && onRestored) {
        onRestored();
    }
}

// Stops the shared refresh and the browser deadline timer before the members they use are
// destroyed.
Account::~Account()
{
    cancelRefresh();
    if (browserDeadline_) {
        executor_.cancel(*browserDeadline_);
    }
}

base::Url Account::configURL() const
{
    return endpoint(settings_.webEndpoint).appendingPathComponent("api/account/config");
}

base::Url Account::api() const
{
    return endpoint(settings_.apiEndpoint);
}

// The expiry arithmetic follows the executor's wall clock, not the system's.
base::WallTime Account::now() const
{
    const std::chrono::duration<double> seconds(executor_.now(async::Clock::wall));
    return base::WallTime(std::chrono::duration_cast<base::Duration>(seconds));
}

void Account::cancelRefresh()
{
    if (refreshing_) {
        // Moved out and cleared before cancel, so anything that runs during cancellation already
        // sees no refresh in flight.
        const async::SharedTask<Grant> refresh = std::move(*refreshing_);
        refreshing_.reset();
        refresh.cancel();
    }
}

Account::Pairs Account::refreshPairs(const std::string& refreshToken) const
{
    return {
        { "grant_type", "refresh_token" },
        { "refresh_token", refreshToken },
        { "client_id", settings_.clientId },
    };
}

// --- Session -----------------------------------------------------------------------------------------

async::Task<HttpReply> Account::send(HttpRequest request)
{
    const std::optional<base::Url> url = base::Url::parse(request.url);
    // An unparsable URL fails the same way as a non-https one, before anything is sent.
    if (!url || url->scheme() != "https") {
        throw AccountError(AccountError::unavailable);
    }
    request.allowLoopbackHttp = false;
    // The session's request limit: a reply that stalls this long between bytes fails.
    request.idleTimeoutSeconds = 15;
    // AccountError passes through unchanged; every other exception becomes unavailable. Replies of
    // any status are returned, and callers check them.
    try {
        co_return co_await transport_.send(std::move(request));
    } catch (const AccountError&) {
        throw;
    } catch (...) {
        throw AccountError(AccountError::unavailable);
    }
}

async::Task<Account::Project> Account::projectConfig()
{
    // Only a successful fetch is cached, so a failure is retried on the next call.
    if (project_) {
        co_return *project_;
    }
    HttpRequest request;
    request.method = "GET";
    request.url = configURL().text();
    request.headers = { { "Accept", "application/json" } };
    request.timeoutSeconds = timeoutSeconds;
    const HttpReply reply = co_await send(std::move(request));

    // Status and decoding failures mean unavailable, while a decoded but unusable config means
    // notConfigured.
    if (reply.status != 200) {
        throw AccountError(AccountError::unavailable);
    }
    const std::optional<AccountConfig> config = AccountConfig::decode(reply.body);
    if (!config) {
        throw AccountError(AccountError::unavailable);
    }
    if (!config->usable()) {
        throw AccountError(AccountError::notConfigured);
    }
    project_ = Project { *base::Url::parse(*config->url), *config->publishableKey };
    co_return *project_;
}

async::Task<Account::Grant> Account::token(std::string grant, Pairs pairs)
{
    const Project project = co_await projectConfig();
    HttpRequest request;
    request.method = "POST";
    request.url = project.url.appendingPathComponent("auth/v1/oauth/token").text();
    request.headers = {
        { "apikey", project.key },
        { "Content-Type", "application/x-www-form-urlencoded" },
        { "Accept", "application/json" },
    };
    request.body = BrowserSignIn::form(pairs);
    request.timeoutSeconds = timeoutSeconds;
    const HttpReply reply = co_await send(std::move(request));

    // AccountError::auth gets the grant name to choose how a rejection maps.
    if (reply.status != 200) {
        throw AccountError::auth(reply.status, reply.body, grant);
    }
    Grant result = Grant::decode(reply.body);
    if (result.access_token.empty()) {
        throw AccountError(AccountError::unsupported);
    }
    co_return result;
}

// A non-empty new refresh token replaces the held one; otherwise the held one, or an empty string,
// is kept and saved.
void Account::keep(const Grant& grant, std::string email)
{
    std::string held;
    if (grant.refresh_token && !grant.refresh_token->empty()) {
        held = *grant.refresh_token;
    } else if (refreshToken_) {
        held = *refreshToken_;
    }
    refreshToken_ = held;

    // Negative and NaN lifetimes count as already expired; absurd ones are capped so the time stays valid.
    const double seconds = grant.expires_in > 0 ? std::min(grant.expires_in, 1e9) : 0.0;
    const auto lifetime = std::chrono::duration_cast<base::Duration>(std::chrono::duration<double>(seconds));
    access_ = Access { grant.access_token, now() + lifetime };

    // The e-mail is set before saving, so a failed save leaves the user signed in, with only the
    // problem shown.
    this->email = email;
    try {
        AccountKeychain::save(store_, { email, held, settings_.clientId });
        // Updated only after a successful save, so known_ follows what the store holds.
        known_ = held;
    } catch (...) {
        problem = std::string(saveFailed);
    }
}

void Account::end(std::optional<std::string> text)
{
    // The epoch rises first, so any refresh still finishing sees a changed generation and discards
    // its grant.
    ++generation_;
    cancelRefresh();
    refreshToken_.reset();
    access_.reset();
    email = std::nullopt;
    known_.reset();
    problem = std::move(text);
    const SecretStore::Status status = store_.remove(AccountKeychain::base());
    // itemNotFound counts as removed; any other failure replaces the given problem text with
    // deleteFailed.
    if (status != SecretStore::success && status != SecretStore::itemNotFound) {
        problem = std::string(deleteFailed);
    }
    if (onSessionChange) {
        onSessionChange();
    }
}

async::Task<void> Account::signOut()
{
    // Both tokens are captured before end clears them; with neither, there is nothing to tell the
    // backend.
    std::optional<std::string> bearer;
    if (access_) {
        bearer = access_->token;
    }
    const std::optional<std::string> refresh = refreshToken_;
    end(std::nullopt);
    if (!bearer && !refresh) {
        co_return;
    }

    // Telling the backend is best effort: the local session is already gone whatever happens here.
    try {
        const Project project = co_await projectConfig();
        if (!bearer) {
            // The new grant only pays for the logout; keeping any of it would undo the sign-out.
            const Grant grant = co_await token("refresh_token", refreshPairs(*refresh));
            bearer = grant.access_token;
        }
        HttpRequest request;
        request.method = "POST";
        // scope=local asks the backend to end only this session.
        request.url = project.url.appendingPathComponent("auth/v1/logout")
                          .withQueryItems({ { "scope", "local" } })
                          .text();
        request.headers = { { "apikey", project.key }, { "Authorization", "Bearer " + *bearer } };
        request.timeoutSeconds = timeoutSeconds;
        co_await send(std::move(request));
    } catch (...) {
        // The user is signed out here whatever the backend answered.
    }
}

// --- Access tokens -----------------------------------------------------------------------------------

AccountKeychain::Sync Account::compareWithStore()
{
    // The held refresh token (empty when none), the last one known to be saved, and a fresh read
    // of the store go to AccountKeychain::sync to judge.
    return AccountKeychain::sync(
        refreshToken_.value_or(""), known_, AccountKeychain::read(store_), settings_.clientId);
}

async::Task<std::string> Account::accessToken(bool forceRefresh)
{
    // Example: with 90 s left the cached token is returned; with 45 s left, or when forced, the
    // path goes on to refresh.
    if (!forceRefresh && access_ && access_->expires - now() > freshMargin) {
        co_return access_->token;
    }
    // Taken before any suspension, so every later check compares against the session this call
    // began in.
    const std::int64_t epoch = generation_;
    if (refreshing_) {
        co_return co_await joinRefresh(*refreshing_, epoch);
    }

    if (restores_ && refreshToken_) {
        const AccountKeychain::Sync verdict = compareWithStore();
        // Another copy signed out: this one ends too, without a problem text.
        if (verdict.kind == AccountKeychain::Sync::endedElsewhere) {
            end(std::nullopt);
            throw AccountError(AccountError::signedOut);
        }
        if (verdict.kind == AccountKeychain::Sync::adopt) {
            // adopt raises the generation when the stored e-mail differs, which the epoch check
            // below reports as accountChanged.
            adopt(*verdict.record);
        }
    }
    if (generation_ != epoch) {
        throw AccountError(AccountError::accountChanged);
    }
    if (!refreshToken_ || refreshToken_->empty()) {
        // A session left without a usable refresh token cannot go on. Ending it, rather than failing
        // with the session still shown, keeps the day's polling from asking again and again at once.
        if (email.get()) {
            end(std::string(sessionEnded));
        }
        throw AccountError(AccountError::signedOut);
    }

    // Nothing above suspends, so no second caller can have started a refresh meanwhile.
    const auto refresh
        = async::SharedTask<Grant>::start(token("refresh_token", refreshPairs(*refreshToken_)), executor_);
    refreshing_ = refresh;
    co_return co_await ownRefresh(refresh, epoch);
}

// Joiners never keep the grant; the starter does. A session that changed while waiting gets
// signedOut even if the refresh succeeded.
async::Task<std::string> Account::joinRefresh(async::SharedTask<Grant> refresh, std::int64_t epoch)
{
    std::optional<Grant> grant;
    try {
        grant = co_await refresh;
    } catch (...) {
        throw AccountError::from(std::current_exception());
    }
    if (generation_ != epoch) {
        throw AccountError(AccountError::signedOut);
    }
    co_return grant->access_token;
}

async::Task<std::string> Account::ownRefresh(async::SharedTask<Grant> refresh, std::int64_t epoch)
{
    std::optional<Grant> grant;
    std::exception_ptr failure;
    try {
        // The failure is held rather than thrown, so refreshing_ is cleared first on every path.
        grant = co_await refresh;
    } catch (...) {
        failure = std::current_exception();
    }
    // Under a new epoch `refreshing` was already cleared, or belongs to the next session.
    if (generation_ == epoch) {
        refreshing_.reset();
    }

    if (grant) {
        // A grant for a session that has since changed is not kept, so a signed-out session cannot
        // come back.
        if (generation_ != epoch) {
            throw AccountError(AccountError::signedOut);
        }
        std::string shown;
        // The shown e-mail is the grant's, else the current one, else an empty string.
        if (grant->user && grant->user->email) {
            shown = *grant->user->email;
        } else {
            shown = email.get().value_or("");
        }
        keep(*grant, shown);
        co_return grant->access_token;
    }

    const AccountError error = AccountError::from(failure);
    // Only a signedOut failure goes on to end the session; any other kind is rethrown with the
    // session and refresh token left as they are.
    if (error.kind() != AccountError::signedOut) {
        throw error;
    }
    if (generation_ != epoch) {
        throw AccountError(AccountError::signedOut);
    }
    // Rejected: another copy may have rotated the token first, in which case its token is the good one.
    if (restores_ && refreshToken_) {
        const AccountKeychain::Sync verdict = compareWithStore();
        if (verdict.kind == AccountKeychain::Sync::adopt) {
            adopt(*verdict.record);
            // Same e-mail: the epoch holds, and unavailable lets the caller try again with the
            // adopted token. Different e-mail: adopt raised the epoch, giving accountChanged.
            throw AccountError(
                generation_ == epoch ? AccountError::unavailable : AccountError::accountChanged);
        }
    }
    end(std::string(sessionEnded));
    throw AccountError(AccountError::signedOut);
}

void Account::adopt(const AccountKeychain::Stored& stored)
{
    // Compared before email is overwritten below.
    const bool same = email.get() && *email.get() == stored.email;
    refreshToken_ = stored.refreshToken;
    known_ = stored.refreshToken;
    // Dropping the cached access token makes the next accessToken refresh with the adopted token.
    access_.reset();
    email = stored.email;
    if (same) {
        // The same e-mail keeps the epoch, any running refresh and observers as they are.
        return;
    }
    ++generation_;
    cancelRefresh();
    if (onSessionChange) {
        onSessionChange();
    }
}

} // namespace nocturo
