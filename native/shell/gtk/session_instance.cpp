// The later start's half of the hand-over: one Activate call on the session bus to the running
// application's GApplication object, with the start's startup notification id in the platform
// data as GApplication's own remote activation sends it. The later start does not take the name
// itself: registering as a GApplication would make it the owner while the running one is still
// starting.
#include <gio/gio.h>

#include <cstdlib>
#include <string>

#include "shell/gtk/gtk_shell.hpp"

namespace shell::gtk {
namespace {

// The object path GApplication exports for an id: "/" and the id with "." as "/" and "-" as "_".
std::string object_path_of(const std::string& id) {
    std::string path = "/" + id;
    for (char& c : path) {
        if (c == '.') c = '/';
        if (c == '-') c = '_';
    }
    return path;
}

}  // namespace

HandOver hand_over_to_running_instance(const std::string& instance_id) {
    if (!g_application_id_is_valid(instance_id.c_str())) return HandOver::not_listening;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return HandOver::no_session_bus;
    }
    GVariantBuilder platform;
    g_variant_builder_init(&platform, G_VARIANT_TYPE_VARDICT);
    if (const char* startup_id = std::getenv("DESKTOP_STARTUP_ID"); startup_id != nullptr) {
        g_variant_builder_add(&platform, "{sv}", "desktop-startup-id",
                              g_variant_new_string(startup_id));
    }
    constexpr int timeout_ms = 10'000;
    GVariant* answer = g_dbus_connection_call_sync(
        bus, instance_id.c_str(), object_path_of(instance_id).c_str(),
        "org.freedesktop.Application", "Activate", g_variant_new("(a{sv})", &platform), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, nullptr, &error);
    const bool activated = answer != nullptr;
    if (answer != nullptr) g_variant_unref(answer);
    g_clear_error(&error);
    g_object_unref(bus);
    return activated ? HandOver::handed_over : HandOver::not_listening;
}

}  // namespace shell::gtk
