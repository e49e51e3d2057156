#include "platform/linux/AvahiAdvertiser.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>

namespace nocturo::platform {

namespace {

class AvahiRegistration final : public Advertiser::Registration {
public:
    AvahiRegistration(std::string name, std::string type, std::uint16_t port,
        std::function<void(Advertiser::State)> onState)
        : name_(std::move(name))
        , type_(std::move(type))
        , port_(port)
        , onState_(std::move(onState))
    {
        poll_ = avahi_threaded_poll_new();
        if (poll_ == nullptr) {
            onState_(Advertiser::State::failed);
            return;
        }
        int error = 0;
        // Creating the client calls clientChanged synchronously; the poll thread is not running yet.
        client_ = avahi_client_new(
            avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL, clientChanged, this, &error);
        if (client_ == nullptr || avahi_threaded_poll_start(poll_) < 0) {
            onState_(Advertiser::State::failed);
        }
    }

    ~AvahiRegistration() override
    {
        if (poll_ != nullptr) {
            avahi_threaded_poll_stop(poll_);
        }
        if (client_ != nullptr) {
            // Frees the entry group too, withdrawing the service.
            avahi_client_free(client_);
        }
        if (poll_ != nullptr) {
            avahi_threaded_poll_free(poll_);
        }
    }

private:
    static void clientChanged(AvahiClient* client, AvahiClientState state, void* context)
    {
        auto* self = static_cast<AvahiRegistration*>(context);
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            self->publish(client);
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The host name is being settled; publish again once the daemon runs.
            if (self->group_ != nullptr) {
                avahi_entry_group_reset(self->group_);
            }
            break;
        case AVAHI_CLIENT_CONNECTING:
            self->onState_(Advertiser::State::waiting);
            break;
        case AVAHI_CLIENT_FAILURE:
            // The daemon went away: the group is gone with the old connection; wait for a new one.
            if (avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED) {
                self->group_ = nullptr;
                self->onState_(Advertiser::State::waiting);
            } else {
                self->onState_(Advertiser::State::failed);
            }
            break;
        }
    }

    static void groupChanged(AvahiEntryGroup*, AvahiEntryGroupState state, void* context)
    {
        auto* self = static_cast<AvahiRegistration*>(context);
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            self->onState_(Advertiser::State::established);
            break;
        case AVAHI_ENTRY_GROUP_COLLISION:
        case AVAHI_ENTRY_GROUP_FAILURE:
            self->onState_(Advertiser::State::failed);
            break;
        default:
            break;
        }
    }

    void publish(AvahiClient* client)
    {
        if (group_ == nullptr) {
            group_ = avahi_entry_group_new(client, groupChanged, this);
            if (group_ == nullptr) {
                onState_(Advertiser::State::failed);
                return;
            }
        }
        if (!avahi_entry_group_is_empty(group_)) {
            return;
        }
        if (avahi_entry_group_add_service(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                name_.c_str(), type_.c_str(), nullptr, nullptr, port_, nullptr)
                < 0
            || avahi_entry_group_commit(group_) < 0) {
            onState_(Advertiser::State::failed);
        }
    }

    std::string name_;
    std::string type_;
    std::uint16_t port_;
    std::function<void(Advertiser::State)> onState_;
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
};

} // namespace

std::unique_ptr<Advertiser::Registration> AvahiAdvertiser::advertise(
    const std::string& name, const std::string& type, std::uint16_t port, std::function<void(State)> onState)
{
    return std::make_unique<AvahiRegistration>(name, type, port, std::move(onState));
}

} // namespace nocturo::platform
