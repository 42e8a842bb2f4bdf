#include "shell/xdg/secret_service.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

namespace shell::xdg {
namespace {

constexpr const char* secrets_bus_name = "org.freedesktop.secrets";

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Object = std::unique_ptr<T, ObjectUnref>;

// Cancels `cancellable` once the bound has passed, unless the call it guards ended first.
class CancelAfter {
  public:
    CancelAfter(GCancellable* cancellable, std::chrono::milliseconds bound)
        : thread_([this, cancellable, bound](std::stop_token stop) {
              std::unique_lock lock(mutex_);
              if (!wake_.wait_for(lock, stop, bound, [] { return false; }) &&
                  !stop.stop_requested()) {
                  g_cancellable_cancel(cancellable);
              }
          }) {}

  private:
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread thread_;  // last: stopped and joined first
};

SecretStoreError absent(std::string message) {
    return {SecretStoreError::Kind::absent, std::move(message)};
}

SecretStoreError failed(const GError* error, GCancellable* cancellable,
                        std::chrono::milliseconds bound) {
    if (g_cancellable_is_cancelled(cancellable)) {
        return {SecretStoreError::Kind::failed,
                "no answer within " + std::to_string(bound.count() / 1000) + " s"};
    }
    return {SecretStoreError::Kind::failed, error != nullptr ? error->message : "unknown error"};
}

bool bus_says_true(GDBusConnection* bus, const char* method, const char* name,
                   GCancellable* cancellable) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable,
        nullptr);
    if (reply == nullptr) return false;
    gboolean answer = FALSE;
    g_variant_get(reply, "(b)", &answer);
    g_variant_unref(reply);
    return answer != FALSE;
}

bool is_activatable(GDBusConnection* bus, GCancellable* cancellable) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1,
        cancellable, nullptr);
    if (reply == nullptr) return false;
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    bool found = false;
    const gchar* name = nullptr;
    while (!found && g_variant_iter_loop(names, "&s", &name)) {
        found = g_strcmp0(name, secrets_bus_name) == 0;
    }
    g_variant_iter_free(names);
    g_variant_unref(reply);
    return found;
}

// Whether anyone provides the Secret Service: a session bus with the service running on it or
// ready to be started by it. Without one, asking libsecret would only fail more slowly.
[[nodiscard]] std::expected<void, SecretStoreError> find_service(GCancellable* cancellable) {
    GError* error = nullptr;
    Object<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &error));
    if (!bus) {
        std::string message = error != nullptr ? error->message : "no session bus";
        g_clear_error(&error);
        return std::unexpected(absent("no session bus: " + message));
    }
    if (bus_says_true(bus.get(), "NameHasOwner", secrets_bus_name, cancellable) ||
        is_activatable(bus.get(), cancellable)) {
        return {};
    }
    return std::unexpected(absent("no Secret Service on the session bus"));
}

// One call to the service, cancelled when it has not ended within the bound.
class BoundedCall {
  public:
    explicit BoundedCall(std::chrono::milliseconds bound)
        : cancellable_(g_cancellable_new()), deadline_(cancellable_.get(), bound), bound_(bound) {}

    GCancellable* cancellable() const { return cancellable_.get(); }

    [[nodiscard]] std::expected<void, SecretStoreError> find_service() const {
        auto found = shell::xdg::find_service(cancellable());
        if (!found && g_cancellable_is_cancelled(cancellable())) {
            return std::unexpected(failed(nullptr, cancellable(), bound_));
        }
        return found;
    }

  private:
    Object<GCancellable> cancellable_;
    CancelAfter deadline_;
    std::chrono::milliseconds bound_;
};

}  // namespace

SecretService::SecretService(std::string application, std::chrono::milliseconds bound)
    : schema_name_(std::move(application) + ".Secret"), bound_(bound) {}

namespace {

SecretSchema schema_named(const std::string& name) {
    SecretSchema schema{};
    schema.name = name.c_str();
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"name", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
}

}  // namespace

std::expected<std::optional<std::string>, SecretStoreError> SecretService::lookup(
    std::string_view name) {
    BoundedCall call(bound_);
    if (auto found = call.find_service(); !found) return std::unexpected(found.error());
    const SecretSchema schema = schema_named(schema_name_);
    const std::string key(name);
    GError* error = nullptr;
    // A search rather than secret_password_lookup: that one gives "none" for an item whose
    // collection stays locked, and a user would be told the keyring holds no passphrase.
    Object<::SecretService> service(
        ::secret_service_get_sync(SECRET_SERVICE_NONE, call.cancellable(), &error));
    GList* items = nullptr;
    if (service) {
        GHashTable* attributes = secret_attributes_build(&schema, "name", key.c_str(), nullptr);
        items = secret_service_search_sync(
            service.get(), &schema, attributes,
            static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
            call.cancellable(), &error);
        g_hash_table_unref(attributes);
    }
    if (error != nullptr) {
        auto why = failed(error, call.cancellable(), bound_);
        g_error_free(error);
        g_list_free_full(items, g_object_unref);
        return std::unexpected(std::move(why));
    }
    std::optional<std::string> value;
    bool locked = false;
    for (GList* item = items; item != nullptr && !value; item = item->next) {
        auto* found = static_cast<SecretItem*>(item->data);
        if (secret_item_get_locked(found)) {
            locked = true;
            continue;
        }
        if (SecretValue* secret = secret_item_get_secret(found)) {
            if (const gchar* text = secret_value_get_text(secret)) value.emplace(text);
            secret_value_unref(secret);
        }
    }
    g_list_free_full(items, g_object_unref);
    if (!value && locked) {
        return std::unexpected(SecretStoreError{SecretStoreError::Kind::locked,
                                                "the keyring that holds it is locked"});
    }
    return value;
}

std::expected<void, SecretStoreError> SecretService::store(std::string_view name,
                                                           std::string_view label,
                                                           std::string_view secret) {
    BoundedCall call(bound_);
    if (auto found = call.find_service(); !found) return std::unexpected(found.error());
    const SecretSchema schema = schema_named(schema_name_);
    const std::string key(name);
    const std::string text(label);
    const std::string value(secret);
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, text.c_str(), value.c_str(),
                                   call.cancellable(), &error, "name", key.c_str(), nullptr);
    if (!stored) {
        auto why = failed(error, call.cancellable(), bound_);
        g_clear_error(&error);
        return std::unexpected(std::move(why));
    }
    return {};
}

}  // namespace shell::xdg
