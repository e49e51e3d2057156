// A second process for the shared-store tests: runs one SecretStore operation and answers in its exit
// code only, so no secret passes through any output.
//   probe add|update SERVICE ACCOUNT DATA    probe remove SERVICE ACCOUNT    probe expect SERVICE ACCOUNT
//   DATA    probe lock - -    probe unlock - - PASSWORD
// Exit codes: 0 success (expect: data equal), 1 item not found, 2 duplicate, 3 any other failure,
// 4 data differs, 64 usage.

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <libsecret/secret.h>

#include "platform/linux/LibsecretStore.h"

using nocturo::platform::SecretStore;

namespace {

int exitCode(SecretStore::Status status)
{
    switch (status) {
    case SecretStore::success:
        return 0;
    case SecretStore::itemNotFound:
        return 1;
    case SecretStore::duplicateItem:
        return 2;
    case SecretStore::interactionNotAllowed:
        return 5;
    default:
        return 3;
    }
}

int lockDefaultCollection()
{
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    if (service == nullptr) {
        return 3;
    }
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
    if (collection == nullptr) {
        g_object_unref(service);
        return 3;
    }
    GList objects = { collection, nullptr, nullptr };
    const int locked = secret_service_lock_sync(service, &objects, nullptr, nullptr, nullptr);
    g_object_unref(collection);
    g_object_unref(service);
    return locked == 1 ? 0 : 3;
}

// Unlocks the default collection with its password, without a prompt, through the keyring daemon's
// own interface for the purpose (the password travels in a plain session, as on a login).
int unlockDefaultCollection(const char* password)
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) {
        return 3;
    }
    const auto call = [bus](const char* interface, const char* method, GVariant* args, const char* reply) {
        return g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
            interface, method, args, G_VARIANT_TYPE(reply), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    };
    int result = 3;
    GVariant* session = call("org.freedesktop.Secret.Service", "OpenSession",
        g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
    GVariant* alias
        = call("org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"), "(o)");
    if (session != nullptr && alias != nullptr) {
        const gchar* sessionPath = nullptr;
        const gchar* collection = nullptr;
        g_variant_get(session, "(v&o)", nullptr, &sessionPath);
        g_variant_get(alias, "(&o)", &collection);
        GVariant* secret = g_variant_new("(o@ay@ays)", sessionPath,
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, std::strlen(password), 1), "text/plain");
        GVariant* done = call("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
            "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", collection, secret), "()");
        if (done != nullptr) {
            result = 0;
            g_variant_unref(done);
        }
    }
    if (session != nullptr) {
        g_variant_unref(session);
    }
    if (alias != nullptr) {
        g_variant_unref(alias);
    }
    g_object_unref(bus);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        return 64;
    }
    const std::string_view op = argv[1];
    const SecretStore::Query query { argv[2], argv[3] };
    const bool hasData = argc >= 5;
    const char* timeout = std::getenv("SECRET_STORE_PROBE_TIMEOUT_MS");
    nocturo::platform::LibsecretStore store(timeout != nullptr ? std::atoi(timeout) : 5000);
    if (op == "lock") {
        return lockDefaultCollection();
    }
    if (op == "unlock" && hasData) {
        return unlockDefaultCollection(argv[4]);
    }
    if (op == "remove") {
        return exitCode(store.remove(query));
    }
    if (!hasData) {
        return 64;
    }
    SecretStore::Attributes attributes;
    attributes.data = argv[4];
    attributes.label = "probe";
    if (op == "add") {
        return exitCode(store.add(query, attributes));
    }
    if (op == "update") {
        return exitCode(store.update(query, attributes));
    }
    if (op == "expect") {
        const SecretStore::CopyResult result = store.copy(query);
        if (result.status != SecretStore::success) {
            return exitCode(result.status);
        }
        return result.data == attributes.data ? 0 : 4;
    }
    return 64;
}
