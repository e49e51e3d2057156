/*
 * Decodes the service's device list and its timestamps. decodeList parses the reply through
 * ReplyRules into DeviceList, whose devices are read with HostedDevice::fromJson. It then refuses
 * the whole list if there are more than 50 entries or any device fails accepted. date is a
 * standalone timestamp reader, also used by HandoffCode for expiries.
 */
#include "account/HostedDevice.h"

#include <algorithm>

#include "account/ReplyRules.h"
#include "base/DateText.h"
#include "base/Json.h"
#include "base/Text.h"
#include "base/Uuid.h"

namespace nocturo {

namespace {

struct DeviceList {
    std::vector<HostedDevice> devices;

    static DeviceList fromJson(const base::JsonObject& object)
    {
        return { object.required<std::vector<HostedDevice>>("devices") };
    }
};

bool accepted(const HostedDevice& device)
{
    // The id must parse as a UUID, the client must have a length from 1 to 32, and the label from
    // 1 to 40. A prefix, when present, may be empty but at most 12 long.
    return base::Uuid::parse(device.id) && ReplyRules::hasLength(device.client, 1, 32)
        && ReplyRules::hasLength(device.label, 1, 40)
        && (!device.prefix || ReplyRules::hasLength(*device.prefix, 0, 12));
}

} // namespace

HostedDevice HostedDevice::fromJson(const base::JsonObject& object)
{
    return { object.required<std::string>("id"), object.required<std::string>("client"),
        object.required<std::string>("label"), object.optional<std::string>("prefix"),
        object.optional<std::string>("createdAt"), object.optional<std::string>("lastSeenAt") };
}

std::vector<HostedDevice> HostedDevice::decodeList(std::string_view body)
{
    constexpr std::size_t maxDevices = 50;
    std::vector<HostedDevice> devices = ReplyRules::decodeReply<DeviceList>(body).devices;
    if (devices.size() > maxDevices || !std::all_of(devices.begin(), devices.end(), accepted))
        throw AccountError(AccountError::unsupported);
    return devices;
}

std::optional<base::WallTime> HostedDevice::date(std::optional<std::string_view> text)
{
    // Text that is absent or over 40 graphemes is refused before any parsing.
    if (!text || base::graphemeCount(*text) > 40)
        return std::nullopt;
    std::string stamp(*text);
    // The fraction is cut off, never rounded into the seconds.
    if (const auto dot = stamp.find('.'); dot != std::string::npos) {
        if (const auto zone = stamp.find_first_of("Z+-", dot + 1); zone != std::string::npos)
            stamp.erase(dot, zone - dot);
    }
    return base::parseInternetDateTime(stamp);
}

} // namespace nocturo
