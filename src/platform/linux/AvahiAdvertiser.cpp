/*
 * Advertises a network service over mDNS through an Avahi library loaded at run time, and tells
 * whether the system D-Bus that the Avahi client connects through can be reached. available parses
 * the bus address and knocks on its local socket. advertise makes an AvahiRegistration, which
 * starts a threaded poll and a client, publishes a single service entry group whenever the client
 * is running, and reports waiting, established or failed through onState. Destroying the
 * registration stops the poll thread before freeing the client and then the poll.
 */
#include "platform/linux/AvahiAdvertiser.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#include <dbus/dbus.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/SharedLibrary.h"

namespace nocturo::platform {

namespace {

// The system bus's address when the environment names none.
constexpr const char* defaultSystemBus = "unix:path=/var/run/dbus/system_bus_socket";

// Whether something listens on the local socket `name` (a path, or an abstract name). A local
// connect answers at once: it either reaches a listener or fails.
bool listening(const char* name, bool abstract)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // An abstract name is written after a leading zero byte, which the zero-initialised address
    // already holds.
    const std::size_t offset = abstract ? 1 : 0;
    const std::size_t length = std::strlen(name);
    // This leaves room for a terminator. With a 108-byte sun_path, a 108-character path is
    // rejected, and so is a 107-character abstract name once its leading byte is counted.
    if (length + offset >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path + offset, name, length);
    // Non-blocking, so the connect attempt never waits on the listener.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    // Counts exactly the bytes in use, because an abstract name runs to the given length rather
    // than to a terminator. For example, "/run/bus" gives 2 + 0 + 8 = 10 on Linux.
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + length);
    // A full backlog (EAGAIN) still means a bus is there.
    const bool reached
        = connect(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0 || errno == EAGAIN;
    close(fd);
    return reached;
}

// The Avahi client is opened when the phone link first advertises: only the link needs it.
struct Avahi {
    // Each field has the exact type of the library function it is filled from by resolve.
    decltype(&avahi_client_errno) clientErrno;
    decltype(&avahi_client_free) clientFree;
    decltype(&avahi_client_new) clientNew;
    decltype(&avahi_entry_group_add_service) entryGroupAddService;
    decltype(&avahi_entry_group_commit) entryGroupCommit;
    decltype(&avahi_entry_group_is_empty) entryGroupIsEmpty;
    decltype(&avahi_entry_group_new) entryGroupNew;
    decltype(&avahi_entry_group_reset) entryGroupReset;
    decltype(&avahi_threaded_poll_free) threadedPollFree;
    decltype(&avahi_threaded_poll_get) threadedPollGet;
    decltype(&avahi_threaded_poll_new) threadedPollNew;
    decltype(&avahi_threaded_poll_start) threadedPollStart;
    decltype(&avahi_threaded_poll_stop) threadedPollStop;

    bool resolve(const base::SharedLibrary& library)
    {
        // Stops at the first symbol it cannot find and returns false, leaving the later fields
        // unset.
        return library.find(clientErrno, "avahi_client_errno")
            && library.find(clientFree, "avahi_client_free") && library.find(clientNew, "avahi_client_new")
            && library.find(entryGroupAddService, "avahi_entry_group_add_service")
            && library.find(entryGroupCommit, "avahi_entry_group_commit")
            && library.find(entryGroupIsEmpty, "avahi_entry_group_is_empty")
            && library.find(entryGroupNew, "avahi_entry_group_new")
            && library.find(entryGroupReset, "avahi_entry_group_reset")
            && library.find(threadedPollFree, "avahi_threaded_poll_free")
            && library.find(threadedPollGet, "avahi_threaded_poll_get")
            && library.find(threadedPollNew, "avahi_threaded_poll_new")
            && library.find(threadedPollStart, "avahi_threaded_poll_start")
            && library.find(threadedPollStop, "avahi_threaded_poll_stop");
    }
};

class AvahiRegistration final : public Advertiser::Registration {
public:
    AvahiRegistration(std::string name, std::string type, std::uint16_t port,
        std::function<void(Advertiser::State)> onState)
        : name_(std::move(name))
        , type_(std::move(type))
        , port_(port)
        , onState_(std::move(onState))
    {
        // With no library, nothing is made, so poll_ and client_ stay null and the destructor does
        // nothing.
        if (avahi_ == nullptr) {
            onState_(Advertiser::State::failed);
            return;
        }
        poll_ = avahi_->threadedPollNew();
        if (poll_ == nullptr) {
            onState_(Advertiser::State::failed);
            return;
        }
        int error = 0;
        // Creating the client calls clientChanged synchronously; the poll thread is not running yet.
        client_ = avahi_->clientNew(
            avahi_->threadedPollGet(poll_), AVAHI_CLIENT_NO_FAIL, clientChanged, this, &error);
        // If the client could not be made, the poll is never started, but it is still freed by the
        // destructor.
        if (client_ == nullptr || avahi_->threadedPollStart(poll_) < 0) {
            onState_(Advertiser::State::failed);
        }
    }

    ~AvahiRegistration() override
    {
        // The poll thread must stop first, so that no callback runs while the client is being
        // freed or after this object is gone.
        if (poll_ != nullptr) {
            avahi_->threadedPollStop(poll_);
        }
        if (client_ != nullptr) {
            // Frees the entry group too, withdrawing the service.
            avahi_->clientFree(client_);
        }
        if (poll_ != nullptr) {
            avahi_->threadedPollFree(poll_);
        }
    }

private:
    static void clientChanged(AvahiClient* client, AvahiClientState state, void* context)
    {
        auto* self = static_cast<AvahiRegistration*>(context);
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            // Reached both on the first start and after each reconnection.
            self->publish(client);
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The host name is being settled; publish again once the daemon runs.
            if (self->group_ != nullptr) {
                // Emptying the group makes publish add the service again at the next running
                // state.
                self->avahi_->entryGroupReset(self->group_);
            }
            break;
        case AVAHI_CLIENT_CONNECTING:
            self->onState_(Advertiser::State::waiting);
            break;
        case AVAHI_CLIENT_FAILURE:
            // The daemon went away: the group is gone with the old connection; wait for a new one.
            if (self->avahi_->clientErrno(client) == AVAHI_ERR_DISCONNECTED) {
                self->group_ = nullptr;
                self->onState_(Advertiser::State::waiting);
            } else {
                // Any other client error is reported as final.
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
        // A name collision is reported as failure; no alternative name is tried.
        case AVAHI_ENTRY_GROUP_FAILURE:
            self->onState_(Advertiser::State::failed);
            break;
        default:
            break;
        }
    }

    void publish(AvahiClient* client)
    {
        // The group is made once per connection and then reused.
        if (group_ == nullptr) {
            group_ = avahi_->entryGroupNew(client, groupChanged, this);
            if (group_ == nullptr) {
                onState_(Advertiser::State::failed);
                return;
            }
        }
        // A group that is not empty is already published, for example when running is reported
        // again, so adding the service again would duplicate it.
        if (!avahi_->entryGroupIsEmpty(group_)) {
            return;
        }
        // The service goes on every interface and protocol, with the default domain and host and
        // no TXT records; failing to add it or to commit it counts as failure.
        if (avahi_->entryGroupAddService(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                name_.c_str(), type_.c_str(), nullptr, nullptr, port_, nullptr)
                < 0
            || avahi_->entryGroupCommit(group_) < 0) {
            onState_(Advertiser::State::failed);
        }
    }

    std::string name_;
    std::string type_;
    std::uint16_t port_;
    std::function<void(Advertiser::State)> onState_;
    const Avahi* avahi_ = base::openedOnce<Avahi>(NOCTURO_AVAHI_LIBRARY);
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
};

} // namespace

bool AvahiAdvertiser::available() const
{
    // The same address the Avahi client connects to.
    const char* configured = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // An empty variable counts as unset.
    const char* address = configured != nullptr && *configured != '\0' ? configured : defaultSystemBus;
    DBusAddressEntry** entries = nullptr;
    int count = 0;
    DBusError error;
    dbus_error_init(&error);
    // An address that cannot be parsed counts as unreachable.
    if (!dbus_parse_address(address, &entries, &count, &error)) {
        dbus_error_free(&error);
        return false;
    }
    bool reachable = false;
    // Stops at the first reachable entry. An entry such as a TCP address is counted as reachable
    // without any probe.
    for (int i = 0; i < count && !reachable; ++i) {
        const char* path = dbus_address_entry_get_value(entries[i], "path");
        const char* abstract = dbus_address_entry_get_value(entries[i], "abstract");
        if (std::strcmp(dbus_address_entry_get_method(entries[i]), "unix") != 0
            || (path == nullptr && abstract == nullptr)) {
            // Not a local socket we can knock on cheaply; the client finds out when it connects.
            reachable = true;
        } else {
            // When an entry gives both a path and an abstract name, the path is tried.
            reachable = path != nullptr ? listening(path, false) : listening(abstract, true);
        }
    }
    dbus_address_entries_free(entries);
    return reachable;
}

std::unique_ptr<Advertiser::Registration> AvahiAdvertiser::advertise(
    const std::string& name, const std::string& type, std::uint16_t port, std::function<void(State)> onState)
{
    // The registration starts connecting inside its constructor, so onState may already be called,
    // for example with failed when the library is missing, before this returns.
    return std::make_unique<AvahiRegistration>(name, type, port, std::move(onState));
}

} // namespace nocturo::platform
