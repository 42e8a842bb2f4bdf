// The questions go through GDBus rather than libatspi: libatspi keeps one connection and its
// caches for the whole process, shared with GTK's own accessibility bridge and served by the main
// loop, while these questions come from the capture thread with a time limit of their own.
#include "atspi_selection.hpp"

#include <atspi/atspi-constants.h>
#include <gio/gio.h>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace shell::gtk::atspi {
namespace {

using Clock = std::chrono::steady_clock;

struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Connection = std::unique_ptr<GDBusConnection, ObjectUnref>;

// An object on a bus: the name of the connection that serves it and its path there.
struct Address {
    std::string name;
    std::string path;
};

const Address kBusDaemon{"org.freedesktop.DBus", "/org/freedesktop/DBus"};

struct Call {
    Address target;
    const char* interface;
    const char* method;
    const char* reply_type;
    Variant args;  // none for a method without arguments
    // Nothing is started on the accessibility bus for a question: a program not running tells
    // nothing.
    GDBusCallFlags flags = G_DBUS_CALL_FLAGS_NO_AUTO_START;
};

Variant arguments(GVariant* floating) { return Variant(g_variant_ref_sink(floating)); }

Call accessible_call(Address target, const char* method, const char* reply_type) {
    return {std::move(target), ATSPI_DBUS_INTERFACE_ACCESSIBLE, method, reply_type, nullptr};
}

struct Batch {
    std::vector<Variant> replies;
    std::size_t waiting = 0;
};

struct Slot {
    Batch* batch;
    std::size_t index;
};

void take_reply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* slot = static_cast<Slot*>(data);
    GError* error = nullptr;
    slot->batch->replies[slot->index].reset(
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
    g_clear_error(&error);
    --slot->batch->waiting;
}

// Sends every call at once and waits for all answers: a program answers one after another, but
// the round trips overlap, which keeps a walk through its objects short. A call that fails, is
// not answered before the deadline or names no valid object gives null.
std::vector<Variant> call_all(GDBusConnection* bus, GMainContext* context,
                              const std::vector<Call>& calls, Clock::time_point deadline) {
    Batch batch;
    batch.replies.resize(calls.size());
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::move(batch.replies);
    std::vector<Slot> slots(calls.size());
    g_main_context_push_thread_default(context);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Call& call = calls[i];
        // A program may answer with names and paths that are none; GDBus would refuse them
        // without ever calling back.
        if (!g_dbus_is_name(call.target.name.c_str()) ||
            !g_variant_is_object_path(call.target.path.c_str())) {
            continue;
        }
        slots[i] = {&batch, i};
        ++batch.waiting;
        g_dbus_connection_call(bus, call.target.name.c_str(), call.target.path.c_str(),
                               call.interface, call.method, call.args.get(),
                               G_VARIANT_TYPE(call.reply_type), call.flags,
                               static_cast<int>(left.count()), nullptr, &take_reply, &slots[i]);
    }
    // Every call ends by its time-out at the latest, so the loop does too.
    while (batch.waiting > 0) g_main_context_iteration(context, TRUE);
    g_main_context_pop_thread_default(context);
    return std::move(batch.replies);
}

std::uint64_t states_of(const Variant& reply) {
    if (!reply) return 0;
    GVariant* words = g_variant_get_child_value(reply.get(), 0);
    gsize count = 0;
    const auto* bits =
        static_cast<const guint32*>(g_variant_get_fixed_array(words, &count, sizeof(guint32)));
    std::uint64_t states = 0;
    for (gsize i = 0; i < count && i < 2; ++i) states |= std::uint64_t{bits[i]} << (32 * i);
    g_variant_unref(words);
    return states;
}

bool has(std::uint64_t states, AtspiStateType state) { return ((states >> state) & 1) != 0; }

std::vector<Address> children_of(const Variant& reply) {
    std::vector<Address> children;
    if (!reply) return children;
    GVariantIter* iter = nullptr;
    g_variant_get(reply.get(), "(a(so))", &iter);
    const char* name = nullptr;
    const char* path = nullptr;
    while (g_variant_iter_next(iter, "(&s&o)", &name, &path)) children.push_back({name, path});
    g_variant_iter_free(iter);
    return children;
}

bool holds_text(const Variant& interfaces) {
    if (!interfaces) return false;
    GVariantIter* iter = nullptr;
    g_variant_get(interfaces.get(), "(as)", &iter);
    const char* name = nullptr;
    bool found = false;
    while (!found && g_variant_iter_next(iter, "&s", &name)) {
        found = g_str_equal(name, ATSPI_DBUS_INTERFACE_TEXT);
    }
    g_variant_iter_free(iter);
    return found;
}

std::string message_of(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

// The bus daemon's news of a connection come or gone, kept in the set of present connections.
void note_owner_change(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
    auto& present = *static_cast<std::unordered_set<std::string>*>(data);
    const char* name = nullptr;
    const char* old_owner = nullptr;
    const char* new_owner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
    if (name[0] != ':') return;
    if (*new_owner != '\0') {
        present.emplace(name);
    } else {
        present.erase(name);
    }
}

}  // namespace

struct SelectionReader::State {
    GMainContext* context = g_main_context_new();
    Connection bus;
    guint subscription = 0;
    // The connections on the bus, followed through the bus daemon's news, which waits in the
    // context between questions: a program that is not on the bus costs a question nothing.
    std::unordered_set<std::string> present;
    // The process behind each connection; a bus never gives a unique name twice.
    std::unordered_map<std::string, std::uint32_t> processes;
    // Each program's focused text at the last question: mostly it still is.
    std::unordered_map<std::string, std::string> focus;

    ~State() {
        forget_bus();
        g_main_context_unref(context);
    }

    std::vector<Variant> ask(GDBusConnection* connection, const std::vector<Call>& calls,
                             Clock::time_point deadline) {
        return call_all(connection, context, calls, deadline);
    }

    std::vector<Variant> ask(std::vector<Call> calls, Clock::time_point deadline) {
        return ask(bus.get(), calls, deadline);
    }

    Variant ask_one(Call call, Clock::time_point deadline) {
        std::vector<Call> calls;
        calls.push_back(std::move(call));
        return std::move(ask(std::move(calls), deadline).front());
    }

    void take_news() {
        g_main_context_push_thread_default(context);
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
    }

    void forget_bus() {
        if (bus && subscription != 0) g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
        subscription = 0;
        bus.reset();
        take_news();
        present.clear();
        processes.clear();
        focus.clear();
    }

    // The session names the accessibility bus and starts it when nobody has asked before, as
    // for every program that offers its objects there.
    std::expected<std::string, std::string> bus_address(Clock::time_point deadline) {
        if (const char* address = g_getenv("AT_SPI_BUS_ADDRESS"); address && *address) {
            return address;
        }
        GError* error = nullptr;
        Connection session(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
        if (!session) return std::unexpected("No session bus: " + message_of(error));
        std::vector<Call> calls;
        calls.push_back({{"org.a11y.Bus", "/org/a11y/bus"},
                         "org.a11y.Bus",
                         "GetAddress",
                         "(s)",
                         nullptr,
                         G_DBUS_CALL_FLAGS_NONE});
        auto replies = ask(session.get(), calls, deadline);
        if (!replies.front()) return std::unexpected(std::string("No accessibility bus."));
        const char* address = nullptr;
        g_variant_get(replies.front().get(), "(&s)", &address);
        return address;
    }

    std::expected<GDBusConnection*, std::string> connected(Clock::time_point deadline) {
        if (bus && !g_dbus_connection_is_closed(bus.get())) return bus.get();
        forget_bus();
        auto address = bus_address(deadline);
        if (!address) return std::unexpected(address.error());
        GError* error = nullptr;
        bus.reset(g_dbus_connection_new_for_address_sync(
            address->c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error));
        if (!bus) {
            return std::unexpected("The accessibility bus cannot be reached: " + message_of(error));
        }
        // Subscribed before the list is asked for, so that no connection falls between the two.
        g_main_context_push_thread_default(context);
        subscription = g_dbus_connection_signal_subscribe(
            bus.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
            "/org/freedesktop/DBus", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &note_owner_change,
            &present, nullptr);
        g_main_context_pop_thread_default(context);
        auto listed =
            ask_one({kBusDaemon, "org.freedesktop.DBus", "ListNames", "(as)", nullptr}, deadline);
        if (!listed) {
            forget_bus();
            return std::unexpected(std::string("The accessibility bus does not answer."));
        }
        GVariantIter* iter = nullptr;
        g_variant_get(listed.get(), "(as)", &iter);
        const char* name = nullptr;
        while (g_variant_iter_next(iter, "&s", &name)) {
            if (name[0] == ':') present.emplace(name);
        }
        g_variant_iter_free(iter);
        return bus.get();
    }

    // The connections of process `pid` on the bus. The bus daemon is asked for the process
    // behind a connection once.
    std::vector<std::string> connections_of(std::uint32_t pid, Clock::time_point deadline) {
        take_news();
        const auto gone = [&](const auto& known) { return !present.contains(known.first); };
        std::erase_if(processes, gone);
        std::erase_if(focus, gone);

        std::vector<std::string> unknown;
        std::vector<Call> calls;
        for (const auto& connection : present) {
            if (processes.contains(connection)) continue;
            unknown.push_back(connection);
            calls.push_back({kBusDaemon, "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                             "(u)", arguments(g_variant_new("(s)", connection.c_str()))});
        }
        auto replies = ask(std::move(calls), deadline);
        for (std::size_t i = 0; i < unknown.size(); ++i) {
            if (!replies[i]) continue;
            guint32 process = 0;
            g_variant_get(replies[i].get(), "(u)", &process);
            processes.emplace(unknown[i], process);
        }

        std::vector<std::string> matching;
        for (const auto& [connection, process] : processes) {
            if (process == pid) matching.push_back(connection);
        }
        return matching;
    }

    bool still_focused(const Address& object, Clock::time_point deadline) {
        const auto states =
            states_of(ask_one(accessible_call(object, "GetState", "(au)"), deadline));
        return has(states, ATSPI_STATE_FOCUSED) && has(states, ATSPI_STATE_SHOWING) &&
               !has(states, ATSPI_STATE_DEFUNCT);
    }

    // The focused object that holds text, searched level by level from the program's root, each
    // level's questions sent together. Hidden parts (closed menus, other tabs) and objects that
    // manage descendants of their own (long lists, tables) are not entered.
    std::optional<Address> search_focused_text(const std::string& connection,
                                               Clock::time_point deadline) {
        std::vector<Address> level{{connection, ATSPI_DBUS_PATH_ROOT}};
        while (!level.empty() && Clock::now() < deadline) {
            std::vector<Call> calls;
            for (auto& object : level) {
                calls.push_back(accessible_call(std::move(object), "GetChildren", "(a(so))"));
            }
            std::vector<Address> children;
            for (const auto& reply : ask(std::move(calls), deadline)) {
                for (auto& child : children_of(reply)) children.push_back(std::move(child));
            }

            calls.clear();
            for (const auto& child : children) {
                calls.push_back(accessible_call(child, "GetState", "(au)"));
            }
            const auto states = ask(std::move(calls), deadline);
            std::vector<Address> focused;
            level.clear();
            for (std::size_t i = 0; i < children.size(); ++i) {
                const auto bits = states_of(states[i]);
                if (!has(bits, ATSPI_STATE_SHOWING) || has(bits, ATSPI_STATE_DEFUNCT)) continue;
                if (has(bits, ATSPI_STATE_FOCUSED)) focused.push_back(children[i]);
                if (!has(bits, ATSPI_STATE_MANAGES_DESCENDANTS)) {
                    level.push_back(std::move(children[i]));
                }
            }

            // Some toolkits mark the focused text's containers or tabs focused too.
            calls.clear();
            for (const auto& object : focused) {
                calls.push_back(accessible_call(object, "GetInterfaces", "(as)"));
            }
            const auto interfaces = ask(std::move(calls), deadline);
            for (std::size_t i = 0; i < focused.size(); ++i) {
                if (holds_text(interfaces[i])) return focused[i];
            }
        }
        return std::nullopt;
    }

    std::optional<Address> focused_text(const std::string& connection, Clock::time_point deadline) {
        if (auto known = focus.find(connection); known != focus.end()) {
            Address object{connection, known->second};
            if (still_focused(object, deadline)) return object;
            focus.erase(known);
        }
        auto found = search_focused_text(connection, deadline);
        if (found) focus.insert_or_assign(connection, found->path);
        return found;
    }

    // Both the count and the first range are asked at once; without a selection the range is
    // empty or refused, and the count tells which.
    std::expected<std::string, std::string> selection_in(const Address& text,
                                                         Clock::time_point deadline) {
        std::vector<Call> calls;
        calls.push_back({text, ATSPI_DBUS_INTERFACE_TEXT, "GetNSelections", "(i)", nullptr});
        calls.push_back({text, ATSPI_DBUS_INTERFACE_TEXT, "GetSelection", "(ii)",
                         arguments(g_variant_new("(i)", 0))});
        const auto replies = ask(std::move(calls), deadline);
        if (!replies[0]) return std::unexpected(std::string("The program told no selection."));
        gint count = 0;
        g_variant_get(replies[0].get(), "(i)", &count);
        if (count <= 0) return std::string();
        if (!replies[1]) return std::unexpected(std::string("The program told no selection."));
        gint start = 0, end = 0;
        g_variant_get(replies[1].get(), "(ii)", &start, &end);
        if (start == end) return std::string();
        auto selected =
            ask_one({text, ATSPI_DBUS_INTERFACE_TEXT, "GetText", "(s)",
                     arguments(g_variant_new("(ii)", std::min(start, end), std::max(start, end)))},
                    deadline);
        if (!selected) return std::unexpected(std::string("The program told no selected text."));
        const char* value = nullptr;
        g_variant_get(selected.get(), "(&s)", &value);
        return value;
    }
};

SelectionReader::SelectionReader() : state_(std::make_unique<State>()) {}
SelectionReader::~SelectionReader() = default;

std::expected<std::string, std::string> SelectionReader::selected_text(
    std::uint32_t pid, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    if (auto bus = state_->connected(deadline); !bus) return std::unexpected(bus.error());
    const auto connections = state_->connections_of(pid, deadline);
    if (connections.empty()) {
        return std::unexpected(std::string("The program is not on the accessibility bus."));
    }
    for (const auto& connection : connections) {
        if (auto text = state_->focused_text(connection, deadline)) {
            return state_->selection_in(*text, deadline);
        }
    }
    return std::unexpected(std::string("The program shows no focused text."));
}

}  // namespace shell::gtk::atspi
