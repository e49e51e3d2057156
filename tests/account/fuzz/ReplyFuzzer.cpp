// One libFuzzer entry for every reply decoder; NOCTURO_REPLY picks the decoder at compile time so each
// decoder gets its own target and corpus.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "account/AccessStanding.h"
#include "account/AccountError.h"
#include "account/Activity.h"
#include "account/DeviceKey.h"
#include "account/HandoffCode.h"
#include "account/HostedDevice.h"
#include "account/HostedStatus.h"
#include "account/InviteCode.h"
#include "account/InviteList.h"
#include "account/MintedDevice.h"
#include "account/ReferralLink.h"

namespace {

using namespace nocturo;

// Only an unsupported refusal is expected; any other AccountError kind aborts so the fuzzer
// reports it, and other exceptions escape and crash the run.
template <typename F> void refusedAsUnsupported(F&& decode)
{
    try {
        decode();
    } catch (const AccountError& error) {
        if (error.kind() != AccountError::unsupported)
            std::abort();
    }
}

[[maybe_unused]] void status(std::string_view body)
{
    refusedAsUnsupported([&] {
        HostedStatus hosted = HostedStatus::decode(body);
        Activity activity = Activity::fromHosted(hosted);
        // Building the day record must never add clients and never yield a negative limit.
        if (activity.clients.size() > hosted.clients.size() || activity.limit < 0)
            std::abort();
    });
}

[[maybe_unused]] void deviceList(std::string_view body)
{
    refusedAsUnsupported([&] {
        for (const HostedDevice& device : HostedDevice::decodeList(body)) {
            HostedDevice::date(device.createdAt);
            HostedDevice::date(device.lastSeenAt);
        }
    });
    // The raw body also goes to date outside the catch, so any exception there crashes the run.
    HostedDevice::date(body);
}

[[maybe_unused]] void minted(std::string_view body)
{
    // Any accepted key must be the 65-character whole form.
    if (auto device = MintedDevice::decode(body, DeviceKey("xyz")); device && device->key.size() != 65)
        std::abort();
}

[[maybe_unused]] void access(std::string_view body)
{
    refusedAsUnsupported([&] {
        AccessStanding standing = AccessStanding::decode(body);
        ReferralLink::url(standing.shareUrl);
    });
}

[[maybe_unused]] void invites(std::string_view body)
{
    refusedAsUnsupported([&] { InviteList::decode(body); });
    // These parsers run outside the catch, so they must not throw on arbitrary text.
    InviteCode::parse(body);
    InviteCode::label(body);
    ReferralLink::url(body);
}

[[maybe_unused]] void handoff(std::string_view input)
{
    // The first line is the Date header, the rest the body.
    const auto split = input.find('\n');
    std::string_view date = input.substr(0, split);
    // With no newline the whole input is the Date header and the body is empty.
    std::string_view body = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
    // A fixed receipt time keeps every run repeatable.
    const auto receivedAt = base::WallTime(std::chrono::seconds(1772366400));
    refusedAsUnsupported([&] {
        HandoffCode code = HandoffCode::decode(body, date, receivedAt);
        // Whatever the reply and header hold, the deadline must fall between receipt and 300
        // seconds after it.
        if (code.deadline < receivedAt || code.deadline > receivedAt + std::chrono::seconds(300))
            std::abort();
    });
}

[[maybe_unused]] void activity(std::string_view body)
{
    if (auto record = Activity::decode(body); record && record->tokens)
        record->tokens->observed();
}

[[maybe_unused]] void deviceKey(std::string_view text)
{
    const DeviceKey pattern("xyz");
    std::size_t next = 0;
    for (const DeviceKey::Match& match : pattern.allMatches(text)) {
        // Matches must come in order without overlapping, each must be a whole key, and its prefix
        // must be the 12 characters after the 9-character head.
        if (match.offset < next || !pattern.isWholeKey(match.key) || match.key.substr(9, 12) != match.prefix)
            std::abort();
        next = match.offset + match.length;
    }
    const bool whole = pattern.isWholeKey(text);
    // isWholeKey must agree with the text being exactly 65 characters and holding a match.
    if (whole != (text.size() == 65 && pattern.firstMatch(text).has_value()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // Expands to a call of one function above, which is why the others carry maybe_unused.
    NOCTURO_REPLY(input);
    return 0;
}
