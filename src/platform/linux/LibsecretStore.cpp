#include "platform/linux/LibsecretStore.h"

#include "base/SharedLibrary.h"
#include "platform/linux/GLibBus.h"
#include "platform/linux/SecretSearch.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <libsecret/secret.h>

namespace nocturo::platform {
namespace {

using Status = SecretStore::Status;

// libsecret is opened when the keyring is first needed: a start with no sign-in saved never needs it
// (see copyLater and searchSecrets), and a library loaded stays mapped for the life of the process.
struct Libsecret {
    decltype(&secret_collection_for_alias_sync) collectionForAliasSync;
    decltype(&secret_collection_get_locked) collectionGetLocked;
    decltype(&secret_item_create_sync) itemCreateSync;
    decltype(&secret_item_delete_sync) itemDeleteSync;
    decltype(&secret_item_get_locked) itemGetLocked;
    decltype(&secret_item_get_secret) itemGetSecret;
    decltype(&secret_item_set_attributes_sync) itemSetAttributesSync;
    decltype(&secret_item_set_label_sync) itemSetLabelSync;
    decltype(&secret_item_set_secret_sync) itemSetSecretSync;
    decltype(&secret_service_search_sync) serviceSearchSync;
    decltype(&secret_value_get) valueGet;
    decltype(&secret_value_new) valueNew;
    decltype(&secret_value_unref) valueUnref;
    decltype(&secret_error_get_quark) errorGetQuark;
    decltype(&secret_service_get_type) serviceGetType;

    bool resolve(const base::SharedLibrary& library)
    {
        return library.find(collectionForAliasSync, "secret_collection_for_alias_sync")
            && library.find(collectionGetLocked, "secret_collection_get_locked")
            && library.find(itemCreateSync, "secret_item_create_sync")
            && library.find(itemDeleteSync, "secret_item_delete_sync")
            && library.find(itemGetLocked, "secret_item_get_locked")
            && library.find(itemGetSecret, "secret_item_get_secret")
            && library.find(itemSetAttributesSync, "secret_item_set_attributes_sync")
            && library.find(itemSetLabelSync, "secret_item_set_label_sync")
            && library.find(itemSetSecretSync, "secret_item_set_secret_sync")
            && library.find(serviceSearchSync, "secret_service_search_sync")
            && library.find(valueGet, "secret_value_get") && library.find(valueNew, "secret_value_new")
            && library.find(valueUnref, "secret_value_unref")
            && library.find(errorGetQuark, "secret_error_get_quark")
            && library.find(serviceGetType, "secret_service_get_type");
    }
};

const Libsecret* opened()
{
    return base::openedOnce<Libsecret>(NOCTURO_LIBSECRET_LIBRARY);
}

// Only once openService() has succeeded, which it does only with the library opened.
const Libsecret& lib()
{
    return *opened();
}

// Matching uses service + account only; the other two record how the item was asked to be kept.
const SecretSchema* schema()
{
    static const SecretSchema genericPassword = {
        "dev.umbervale.mac.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "accessible", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "synchronizable", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
    };
    return &genericPassword;
}

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
struct HashTableUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ItemListFree {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
struct ValueUnref {
    void operator()(SecretValue* v) const { lib().valueUnref(v); }
};
struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};

using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using CollectionPtr = std::unique_ptr<SecretCollection, GObjectUnref>;
using ConnectionPtr = std::unique_ptr<GDBusConnection, GObjectUnref>;
using TablePtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ItemsPtr = std::unique_ptr<GList, ItemListFree>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

Status statusFor(const GError* error)
{
    if (error != nullptr && error->domain == lib().errorGetQuark() && error->code == SECRET_ERROR_IS_LOCKED) {
        return SecretStore::interactionNotAllowed;
    }
    return SecretStore::notAvailable;
}

// libsecret's service always names GLib's shared session bus as it is made (its items and collections
// then share the service's connection). This kind of service keeps the connection it is given instead.
GType serviceOnGivenBus()
{
    static GObject* (*makeService)(GType, guint, GObjectConstructParam*) = nullptr;
    static const GType type = [] {
        GTypeQuery parent;
        g_type_query(lib().serviceGetType(), &parent);
        return g_type_register_static_simple(
            lib().serviceGetType(), "NocturoSecretServiceOnGivenBus", parent.class_size,
            [](gpointer type, gpointer) {
                auto* objectType = G_OBJECT_CLASS(type);
                makeService = objectType->constructor;
                objectType->constructor = [](GType made, guint count, GObjectConstructParam* properties) {
                    GObject* service = makeService(made, count, properties);
                    g_object_set(service, "g-bus-type", G_BUS_TYPE_NONE, nullptr);
                    return service;
                };
            },
            parent.instance_size, nullptr, GTypeFlags(0));
    }();
    return type;
}

// The Secret Service, reached within the time limit: first a call that the service itself must answer
// (which also starts an activatable service), since building the service proxy would otherwise wait
// the bus's full 25 s. A ping would not do: a keyring's bus thread answers it while the service is
// still busy.
// A new service object (and so a new session) for every operation: a cached one would keep talking
// to a keyring daemon that has since restarted, or to a bus that has gone. It talks over our own bus
// connection, which a new bus replaces; libsecret's own would be GLib's shared one.
ServicePtr openService(int timeoutMs, Status& status)
{
    status = SecretStore::notAvailable;
    if (opened() == nullptr) {
        return nullptr;
    }
    ConnectionPtr bus(ownSessionBus());
    if (!bus) {
        return nullptr;
    }
    GError* raw = nullptr;
    VariantPtr answer(g_dbus_connection_call_sync(bus.get(), secretsName, secretsPath,
        "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", secretsInterface, "Collections"),
        nullptr, G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &raw));
    ErrorPtr error(raw);
    if (!answer) {
        return nullptr;
    }
    raw = nullptr;
    ServicePtr service(static_cast<SecretService*>(g_initable_new(serviceOnGivenBus(), nullptr, &raw,
        "g-connection", bus.get(), "g-default-timeout", timeoutMs, "flags", SECRET_SERVICE_NONE, nullptr)));
    error.reset(raw);
    if (!service) {
        return nullptr;
    }
    status = SecretStore::success;
    return service;
}

// Strings inserted are borrowed: the table must not outlive the query and its values.
TablePtr matchAttributes(const SecretStore::Query& query)
{
    TablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(query.service.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(query.account.c_str()));
    return table;
}

TablePtr writeAttributes(const SecretStore::Query& query)
{
    TablePtr table = matchAttributes(query);
    g_hash_table_insert(table.get(), const_cast<char*>("accessible"),
        const_cast<char*>("after-first-unlock-this-device-only"));
    g_hash_table_insert(table.get(), const_cast<char*>("synchronizable"), const_cast<char*>("false"));
    return table;
}

// Every item matching the query, in any collection, locked ones included.
ItemsPtr search(SecretService* service, const SecretStore::Query& query, SecretSearchFlags flags,
    int timeoutMs, Status& status)
{
    GError* raw = nullptr;
    TablePtr attributes = matchAttributes(query);
    ItemsPtr items(lib().serviceSearchSync(service, schema(), attributes.get(),
        static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_ALL), nullptr, &raw));
    ErrorPtr error(raw);
    status = error ? statusFor(error.get()) : SecretStore::success;
    for (GList* node = items.get(); node != nullptr; node = node->next) {
        g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(node->data), timeoutMs);
    }
    return items;
}

bool anyLocked(GList* items)
{
    for (GList* node = items; node != nullptr; node = node->next) {
        if (lib().itemGetLocked(static_cast<SecretItem*>(node->data))) {
            return true;
        }
    }
    return false;
}

ValuePtr secretValue(const std::string& data)
{
    return ValuePtr(
        lib().valueNew(data.data(), static_cast<gssize>(data.size()), "application/octet-stream"));
}

// What every operation starts with: the service and the items matching the query, or the status
// that ends the operation (synchronised queries are refused).
struct Lookup {
    ServicePtr service;
    ItemsPtr items;
    Status status = SecretStore::success;
};

Lookup lookUp(const SecretStore::Query& query, SecretSearchFlags flags, int timeoutMs)
{
    Lookup lookup;
    if (query.synchronizable) {
        lookup.status = SecretStore::unimplemented;
        return lookup;
    }
    lookup.service = openService(timeoutMs, lookup.status);
    if (lookup.status == SecretStore::success) {
        lookup.items = search(lookup.service.get(), query, flags, timeoutMs, lookup.status);
    }
    return lookup;
}

// Applies `change` to every matching item: none gives itemNotFound, and a locked one stops it before
// anything is changed.
template <typename Change> Status changeEach(const SecretStore::Query& query, int timeoutMs, Change change)
{
    Lookup lookup = lookUp(query, SECRET_SEARCH_NONE, timeoutMs);
    if (lookup.status != SecretStore::success) {
        return lookup.status;
    }
    if (!lookup.items) {
        return SecretStore::itemNotFound;
    }
    if (anyLocked(lookup.items.get())) {
        return SecretStore::interactionNotAllowed;
    }
    for (GList* node = lookup.items.get(); node != nullptr; node = node->next) {
        GError* raw = nullptr;
        const bool ok = change(static_cast<SecretItem*>(node->data), &raw);
        ErrorPtr error(raw);
        if (!ok) {
            return statusFor(error.get());
        }
    }
    return SecretStore::success;
}

// What copy() answers for the items a search found (secrets loaded).
SecretStore::CopyResult firstSecret(GList* items)
{
    if (items == nullptr) {
        return { SecretStore::itemNotFound, std::nullopt };
    }
    auto* item = static_cast<SecretItem*>(items->data);
    if (lib().itemGetLocked(item)) {
        return { SecretStore::interactionNotAllowed, std::nullopt };
    }
    ValuePtr value(lib().itemGetSecret(item));
    if (!value) {
        return { SecretStore::notAvailable, std::nullopt };
    }
    gsize length = 0;
    const gchar* bytes = lib().valueGet(value.get(), &length);
    return { SecretStore::success, std::string(bytes, length) };
}

SecretStore::CopyResult copyFirst(const SecretStore::Query& query, int timeoutMs)
{
    Lookup lookup = lookUp(query, SECRET_SEARCH_LOAD_SECRETS, timeoutMs);
    if (lookup.status != SecretStore::success) {
        return { lookup.status, std::nullopt };
    }
    return firstSecret(lookup.items.get());
}

// One copyLater(): read on a worker thread, answered where it was asked.
struct PendingCopy {
    SecretStore::Query query;
    int timeoutMs;
    std::function<void(SecretStore::CopyResult)> done;
    SecretStore::CopyResult result;

    static void read(GTask* task, gpointer, gpointer data, GCancellable*)
    {
        auto* self = static_cast<PendingCopy*>(data);
        self->result = copyFirst(self->query, self->timeoutMs);
        g_task_return_boolean(task, TRUE);
    }

    static void answer(GObject*, GAsyncResult*, gpointer data)
    {
        std::unique_ptr<PendingCopy> self(static_cast<PendingCopy*>(data));
        self->done(std::move(self->result));
    }
};

// One watchChanges(), on GLib's main context. It listens on our own bus connection; when that closes
// it looks for the bus again every second, off this thread, and once one answers it listens there
// and tells of a change, since the keyring found there may hold what could not be read before. Each
// hold GLib has on it (subscriptions, handler, timer, connect) shares it.
struct Watch {
    std::function<void()> changed; // none once the watch has ended
    GDBusConnection* bus = nullptr;
    std::vector<guint> subscriptions;
    gulong closedHandler = 0;
    guint retry = 0;

    static gpointer hold(const std::shared_ptr<Watch>& self) { return new std::shared_ptr<Watch>(self); }
    static Watch& held(gpointer data) { return **static_cast<std::shared_ptr<Watch>*>(data); }
    static void release(gpointer data) { delete static_cast<std::shared_ptr<Watch>*>(data); }

    static void heard(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
        GVariant* parameters, gpointer data)
    {
        // A name passing to nobody is the store going, not coming.
        if (std::string_view(signal) == "NameOwnerChanged") {
            const gchar* owner = nullptr;
            g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &owner);
            if (owner == nullptr || *owner == '\0') {
                return;
            }
        }
        held(data).tell();
    }

    static void closed(GDBusConnection* connection, gboolean, GError*, gpointer data)
    {
        // Held apart from `data`, which letting go of the connection frees.
        const auto self = *static_cast<std::shared_ptr<Watch>*>(data);
        if (connection == self->bus) {
            self->detach();
            self->lookForBus(self);
        }
    }

    static gboolean connectAgain(gpointer data)
    {
        auto& self = *static_cast<std::shared_ptr<Watch>*>(data);
        self->retry = 0;
        if (!self->changed) {
            return G_SOURCE_REMOVE;
        }
        GTask* task = g_task_new(nullptr, nullptr, connected, hold(self));
        g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer, GCancellable*) {
            g_task_return_pointer(task, ownSessionBus(), g_object_unref);
        });
        g_object_unref(task);
        return G_SOURCE_REMOVE;
    }

    static void connected(GObject*, GAsyncResult* result, gpointer data)
    {
        const std::unique_ptr<std::shared_ptr<Watch>> self(static_cast<std::shared_ptr<Watch>*>(data));
        ConnectionPtr connection(
            static_cast<GDBusConnection*>(g_task_propagate_pointer(G_TASK(result), nullptr)));
        if (!(*self)->changed) {
            return;
        }
        if (!connection) {
            (*self)->lookForBus(*self);
            return;
        }
        (*self)->attach(*self, connection.release());
        (*self)->tellOnceListening(*self);
    }

    // The bus takes a connection's messages in order: once it answers a question sent after our match
    // rules, every signal from then on reaches us, so a change made right after this word is heard too.
    void tellOnceListening(const std::shared_ptr<Watch>& self)
    {
        if (bus == nullptr) {
            tell();
            return;
        }
        g_dbus_connection_call(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", nullptr,
            G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                const std::unique_ptr<std::shared_ptr<Watch>> self(
                    static_cast<std::shared_ptr<Watch>*>(data));
                if (GVariant* answer
                    = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr)) {
                    g_variant_unref(answer);
                }
                (*self)->tell();
            },
            hold(self));
    }

    void tell() const
    {
        if (const auto tellChange = changed) {
            tellChange();
        }
    }

    // Takes the reference.
    void attach(const std::shared_ptr<Watch>& self, GDBusConnection* connection)
    {
        bus = connection;
        closedHandler = g_signal_connect_data(
            bus, "closed", G_CALLBACK(closed), hold(self), [](gpointer data, GClosure*) { release(data); },
            GConnectFlags(0));
        subscribe(self, secretsName, secretsInterface, "CollectionChanged", secretsPath, nullptr);
        subscribe(self, secretsName, secretsInterface, "CollectionCreated", secretsPath, nullptr);
        subscribe(self, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
            "/org/freedesktop/DBus", secretsName);
        // Closed before the handler was there: its signal may have gone already.
        if (g_dbus_connection_is_closed(bus)) {
            detach();
            lookForBus(self);
        }
    }

    void detach()
    {
        if (bus == nullptr) {
            return;
        }
        for (const guint id : subscriptions) {
            g_dbus_connection_signal_unsubscribe(bus, id);
        }
        subscriptions.clear();
        g_signal_handler_disconnect(bus, closedHandler);
        closedHandler = 0;
        g_clear_object(&bus);
    }

    void lookForBus(const std::shared_ptr<Watch>& self)
    {
        if (retry == 0) {
            retry = g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, 1, connectAgain, hold(self), release);
        }
    }

    void end()
    {
        changed = nullptr;
        detach();
        if (retry != 0) {
            g_source_remove(retry);
            retry = 0;
        }
    }

    void subscribe(const std::shared_ptr<Watch>& self, const char* sender, const char* interface,
        const char* member, const char* path, const char* arg0)
    {
        subscriptions.push_back(g_dbus_connection_signal_subscribe(bus, sender, interface, member, path, arg0,
            G_DBUS_SIGNAL_FLAGS_NONE, heard, hold(self), release));
    }
};

} // namespace

SecretStore::CopyResult LibsecretStore::copy(const Query& query)
{
    return copyFirst(query, callTimeoutMs_);
}

namespace {

// The read on a worker thread of GLib's, answered on GLib's main context (which Qt's event loop runs
// on Linux). Every step of it may wait for the keyring (a keyring still starting with the session), up
// to the time limit each, so none of it runs on the caller's thread.
void readLater(
    const SecretStore::Query& query, int timeoutMs, std::function<void(SecretStore::CopyResult)> done)
{
    auto* pending = new PendingCopy { query, timeoutMs, std::move(done), {} };
    GTask* task = g_task_new(nullptr, nullptr, PendingCopy::answer, pending);
    g_task_set_task_data(task, pending, nullptr);
    g_task_run_in_thread(task, PendingCopy::read);
    g_object_unref(task);
}

} // namespace

void LibsecretStore::copyLater(const Query& query, std::function<void(CopyResult)> done)
{
    if (query.synchronizable) {
        readLater(query, callTimeoutMs_, std::move(done));
        return;
    }
    const auto read
        = [query, timeoutMs = callTimeoutMs_, done = std::move(done)](SecretSearch found) mutable {
              if (found == SecretSearch::nothing) {
                  done({ itemNotFound, std::nullopt });
              } else if (found == SecretSearch::noAnswer) {
                  // What libsecret's first call would answer after the same wait; reading now would wait
                  // again.
                  done({ notAvailable, std::nullopt });
              } else {
                  readLater(query, timeoutMs, std::move(done));
              }
          };
    searchSecrets(query, callTimeoutMs_, read);
}

SecretStore::Status LibsecretStore::add(const Query& query, const Attributes& attributes)
{
    Lookup lookup = lookUp(query, SECRET_SEARCH_NONE, callTimeoutMs_);
    if (lookup.status != success) {
        return lookup.status;
    }
    if (lookup.items) {
        return duplicateItem;
    }
    // Only an existing, unlocked default collection: making one would ask the user for a password.
    GError* raw = nullptr;
    CollectionPtr collection(
        lib().collectionForAliasSync(lookup.service.get(), "default", SECRET_COLLECTION_NONE, nullptr, &raw));
    ErrorPtr error(raw);
    if (!collection) {
        return error ? statusFor(error.get()) : notAvailable;
    }
    g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(collection.get()), callTimeoutMs_);
    if (lib().collectionGetLocked(collection.get())) {
        return interactionNotAllowed;
    }
    TablePtr table = writeAttributes(query);
    ValuePtr value = secretValue(attributes.data.value_or(std::string()));
    raw = nullptr;
    std::unique_ptr<SecretItem, GObjectUnref> item(lib().itemCreateSync(collection.get(), schema(),
        table.get(), attributes.label.value_or(std::string()).c_str(), value.get(), SECRET_ITEM_CREATE_NONE,
        nullptr, &raw));
    error.reset(raw);
    return item ? success : statusFor(error.get());
}

SecretStore::Status LibsecretStore::update(const Query& query, const Attributes& attributes)
{
    return changeEach(query, callTimeoutMs_, [&](SecretItem* item, GError** error) {
        bool ok = true;
        if (attributes.data) {
            ValuePtr value = secretValue(*attributes.data);
            ok = lib().itemSetSecretSync(item, value.get(), nullptr, error);
        }
        if (ok && attributes.label) {
            ok = lib().itemSetLabelSync(item, attributes.label->c_str(), nullptr, error);
        }
        if (ok && attributes.accessibility) {
            TablePtr table = writeAttributes(query);
            ok = lib().itemSetAttributesSync(item, schema(), table.get(), nullptr, error);
        }
        return ok;
    });
}

SecretStore::Status LibsecretStore::remove(const Query& query)
{
    return changeEach(query, callTimeoutMs_,
        [](SecretItem* item, GError** error) { return lib().itemDeleteSync(item, nullptr, error); });
}

async::Subscription LibsecretStore::watchChanges(std::function<void()> changed)
{
    auto watch = std::make_shared<Watch>();
    watch->changed = std::move(changed);
    if (GDBusConnection* bus = ownSessionBus()) {
        watch->attach(watch, bus);
    } else {
        watch->lookForBus(watch);
    }
    return async::Subscription([watch] { watch->end(); });
}

} // namespace nocturo::platform
