/*
 * Runs the authenticated service calls. Each public method describes its request as a Call through
 * apiCall or deleteCall and hands it to call, which takes a bearer token from accessToken, sends
 * through send, and after a 401 forces one refresh and resends once. A reply whose status matches
 * neither success code is thrown as AccountError::api with its Retry-After header. Each result
 * type then decodes the body, and a body it cannot decode becomes unsupported.
 */
#include <algorithm>

#include "account/Account.h"
#include "account/AccountError.h"
#include "account/DeviceKey.h"
#include "account/InviteCode.h"
#include "base/Json.h"
#include "base/Uuid.h"

namespace nocturo {

using platform::HttpReply;
using platform::HttpRequest;

namespace {

// "^[A-Za-z][A-Za-z0-9_+\-/]{0,63}$", written out: a zone name that cannot smuggle anything else in.
bool isZoneIdentifier(std::string_view text)
{
    // Examples: "Europe/Paris" and "Etc/GMT+2" pass; "1A" fails on its first character, "UTC " on
    // the space, and any text longer than 64 characters fails.
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (text.empty() || text.size() > 64 || !letter(text.front())) {
        return false;
    }
    return std::all_of(text.begin() + 1, text.end(),
        [&](char c) { return letter(c) || digit(c) || c == '_' || c == '+' || c == '-' || c == '/'; });
}

} // namespace

HttpRequest Account::request(const Call& call, const std::string& token) const
{
    HttpRequest request;
    request.method = call.method;
    request.url = call.url.text();
    // Accept is added only when the call asks for it, and Content-Type only when there is a body.
    request.headers = { { "Authorization", "Bearer " + token } };
    if (call.accept) {
        request.headers.emplace_back("Accept", "application/json");
    }
    if (call.body) {
        request.headers.emplace_back("Content-Type", "application/json");
    }
    request.body = call.body;
    request.timeoutSeconds = timeoutSeconds;
    return request;
}

async::Task<HttpReply> Account::call(Call call)
{
    // Captured before the first token, so a session switched during either suspension is caught
    // before the resend.
    const std::int64_t start = generation_;
    std::string token = co_await accessToken(false);
    HttpReply reply = co_await send(request(call, token));
    // Only one resend: a second 401 falls through to the status check and is thrown as an api
    // error.
    if (reply.status == 401) {
        token = co_await accessToken(true);
        // The token now belongs to whoever is signed in; the request was made for someone else.
        if (generation_ != start) {
            throw AccountError(AccountError::accountChanged);
        }
        reply = co_await send(request(call, token));
    }
    // For deleteCall the second code is 404, so removing an item that is already gone counts as
    // done.
    if (reply.status == call.success || reply.status == call.alsoSuccess) {
        co_return reply;
    }
    const std::optional<std::string> retryAfter = reply.header("Retry-After");
    throw AccountError::api(reply.status, reply.body, retryAfter);
}

Account::Call Account::apiCall(std::string method, std::string_view path, std::optional<std::string> body,
    bool accept, int success, int alsoSuccess) const
{
    return { std::move(method), api().appendingPathComponent(path), std::move(body), accept, success,
        alsoSuccess };
}

Account::Call Account::deleteCall(std::string_view path, std::string_view id) const
{
    // An id that is not a UUID fails before any token is asked for; a valid one is sent lowercased
    // as the "id" query item.
    const std::optional<base::Uuid> uuid = base::Uuid::parse(id);
    if (!uuid) {
        throw AccountError(AccountError::unsupported);
    }
    Call call = apiCall("DELETE", path, std::nullopt, false, 204, 404);
    call.url = call.url.withQueryItems({ { "id", uuid->lowercased() } });
    return call;
}

async::Task<HostedStatus> Account::status()
{
    const HttpReply reply = co_await call(apiCall("GET", "v1/status", std::nullopt, true, 200));
    co_return HostedStatus::decode(reply.body);
}

async::Task<void> Account::nightPass(int minutes)
{
    base::Json body = base::Json::object();
    body["minutes"] = minutes;
    // Expects 201; without Accept, the reply body is not read.
    co_await call(apiCall("POST", "v1/passes", base::encodeJson(body), false, 201));
}

async::Task<std::vector<HostedDevice>> Account::devices()
{
    const HttpReply reply = co_await call(apiCall("GET", "v1/devices", std::nullopt, true, 200));
    co_return HostedDevice::decodeList(reply.body);
}

async::Task<void> Account::removeDevice(std::string id)
{
    co_await call(deleteCall("v1/devices", id));
}

async::Task<MintedDevice> Account::mintDevice(
    std::string client, std::string label, std::optional<std::string> timezone)
{
    base::Json body = base::Json::object();
    body["client"] = client;
    body["label"] = label;
    // A timezone that fails the check is left out silently, and the device is still minted.
    if (timezone && isZoneIdentifier(*timezone)) {
        body["timezone"] = *timezone;
    }
    const HttpReply reply = co_await call(apiCall("POST", "v1/devices", base::encodeJson(body), false, 201));
    std::optional<MintedDevice> minted
        = MintedDevice::decode(reply.body, DeviceKey(settings_.keyVendorPrefix));
    if (!minted) {
        throw AccountError(AccountError::unsupported);
    }
    co_return std::move(*minted);
}

async::Task<AccessStanding> Account::accessStanding()
{
    const HttpReply reply = co_await call(apiCall("GET", "v1/access", std::nullopt, true, 200));
    co_return AccessStanding::decode(reply.body);
}

async::Task<AccessStanding> Account::join(std::string invite)
{
    base::Json body = base::Json::object();
    body["invite"] = invite;
    const HttpReply reply = co_await call(apiCall("POST", "v1/access", base::encodeJson(body), true, 200));
    co_return AccessStanding::decode(reply.body);
}

async::Task<InviteList> Account::invites()
{
    const HttpReply reply = co_await call(apiCall("GET", "v1/invites", std::nullopt, true, 200));
    co_return InviteList::decode(reply.body, settings_);
}

async::Task<HostedInvite> Account::createInvite(std::optional<std::string> label)
{
    std::optional<std::string> body;
    if (label) {
        // A label that InviteCode::label rejects is dropped, and the POST then goes without a body
        // or Content-Type.
        if (const std::optional<std::string> kept = InviteCode::label(*label)) {
            base::Json object = base::Json::object();
            object["label"] = *kept;
            body = base::encodeJson(object);
        }
    }
    const HttpReply reply = co_await call(apiCall("POST", "v1/invites", body, true, 201));
    HostedInvite invite;
    try {
        invite = base::decodeJsonText<HostedInvite>(reply.body);
    } catch (const base::JsonError&) {
        throw AccountError(AccountError::unsupported);
    }
    // A reply that decodes but fails valid for this build's settings counts as unsupported too.
    if (!invite.valid(settings_)) {
        throw AccountError(AccountError::unsupported);
    }
    co_return invite;
}

async::Task<void> Account::revokeInvite(std::string id)
{
    co_await call(deleteCall("v1/invites", id));
}

async::Task<HandoffCode> Account::handoff()
{
    const HttpReply reply = co_await call(apiCall("POST", "v1/handoff", std::nullopt, true, 201));
    // The server's Date header, when present, and the local wall time both go to the decoder.
    const std::optional<std::string> date = reply.header("Date");
    co_return HandoffCode::decode(reply.body, date, now(), settings_);
}

} // namespace nocturo
