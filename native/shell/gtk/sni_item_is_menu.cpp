// Hosts read ItemIsMenu either alone (Properties.Get) or with all the others (Properties.GetAll).
// A filter on the session connection answers the first itself and adds the property to the
// library's reply to the second. The process exports one StatusNotifierItem, so every request
// about that interface is about Velmora's item. Filters run on GDBus's worker thread.
#include "sni_item_is_menu.hpp"

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace shell::gtk {
namespace {

constexpr std::string_view item_interface = "org.kde.StatusNotifierItem";
constexpr std::string_view properties_interface = "org.freedesktop.DBus.Properties";
constexpr const char* property = "ItemIsMenu";

std::string_view text(const char* value) { return value != nullptr ? value : ""; }

// The GetAll calls about the item whose replies are still to go out, by caller and serial.
struct PendingGetAll {
    std::mutex mutex;
    std::set<std::pair<std::string, guint32>> calls;
};

bool is_properties_call(GDBusMessage* message, std::string_view member,
                        const GVariantType* arguments) {
    if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
        text(g_dbus_message_get_interface(message)) != properties_interface ||
        text(g_dbus_message_get_member(message)) != member) {
        return false;
    }
    GVariant* body = g_dbus_message_get_body(message);
    if (body == nullptr || !g_variant_is_of_type(body, arguments)) return false;
    const gchar* interface = nullptr;
    g_variant_get_child(body, 0, "&s", &interface);
    return text(interface) == item_interface;
}

bool asks_for_item_is_menu(GDBusMessage* message) {
    if (!is_properties_call(message, "Get", G_VARIANT_TYPE("(ss)"))) return false;
    const gchar* name = nullptr;
    g_variant_get_child(g_dbus_message_get_body(message), 1, "&s", &name);
    return text(name) == property;
}

void answer_item_is_menu(GDBusConnection* connection, GDBusMessage* call) {
    GDBusMessage* reply = g_dbus_message_new_method_reply(call);
    g_dbus_message_set_body(reply, g_variant_new("(v)", g_variant_new_boolean(TRUE)));
    // Nothing to do when the caller has gone meanwhile.
    g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                   nullptr);
    g_object_unref(reply);
}

// A copy of the GetAll reply with ItemIsMenu among the properties; the original when it cannot be
// copied or is not the dictionary GetAll gives.
GDBusMessage* with_item_is_menu(GDBusMessage* reply) {
    GVariant* body = g_dbus_message_get_body(reply);
    if (body == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE("(a{sv})"))) return reply;
    GDBusMessage* copy = g_dbus_message_copy(reply, nullptr);
    if (copy == nullptr) return reply;

    GVariantDict properties;
    GVariant* dictionary = g_variant_get_child_value(body, 0);
    g_variant_dict_init(&properties, dictionary);
    g_variant_unref(dictionary);
    g_variant_dict_insert(&properties, property, "b", TRUE);
    g_dbus_message_set_body(copy, g_variant_new("(@a{sv})", g_variant_dict_end(&properties)));
    g_object_unref(reply);
    return copy;
}

GDBusMessage* filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                     gpointer data) {
    auto* pending = static_cast<PendingGetAll*>(data);
    if (incoming) {
        if (asks_for_item_is_menu(message)) {
            answer_item_is_menu(connection, message);
            g_object_unref(message);
            return nullptr;
        }
        if (is_properties_call(message, "GetAll", G_VARIANT_TYPE("(s)"))) {
            std::lock_guard lock(pending->mutex);
            pending->calls.emplace(text(g_dbus_message_get_sender(message)),
                                   g_dbus_message_get_serial(message));
        }
        return message;
    }

    const auto type = g_dbus_message_get_message_type(message);
    if (type != G_DBUS_MESSAGE_TYPE_METHOD_RETURN && type != G_DBUS_MESSAGE_TYPE_ERROR) {
        return message;
    }
    std::pair<std::string, guint32> call{text(g_dbus_message_get_destination(message)),
                                         g_dbus_message_get_reply_serial(message)};
    {
        std::lock_guard lock(pending->mutex);
        if (pending->calls.erase(call) == 0) return message;
    }
    return type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN ? with_item_is_menu(message) : message;
}

}  // namespace

std::unique_ptr<ItemIsMenuAnswer> ItemIsMenuAnswer::install() {
    // The same shared connection on which the library exports the item.
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (connection == nullptr) return nullptr;
    // A filter may still be running when it is removed; GDBus frees its data once it is not.
    guint id = g_dbus_connection_add_filter(
        connection, filter, new PendingGetAll,
        +[](gpointer data) { delete static_cast<PendingGetAll*>(data); });
    return std::unique_ptr<ItemIsMenuAnswer>(new ItemIsMenuAnswer(connection, id));
}

ItemIsMenuAnswer::ItemIsMenuAnswer(GDBusConnection* connection, guint filter)
    : connection_(connection), filter_(filter) {}

ItemIsMenuAnswer::~ItemIsMenuAnswer() {
    g_dbus_connection_remove_filter(connection_, filter_);
    g_object_unref(connection_);
}

}  // namespace shell::gtk
