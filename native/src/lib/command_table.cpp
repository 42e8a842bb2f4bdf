#include "lib/command_table.h"

#include <algorithm>

#include "ai.h"
#include "analytics.h"
#include "commands.h"
#include "db.h"
#include "desktop_commands.h"
#include "shortcut.h"

namespace velmora {
namespace {

using param::App;
using param::Arrival;
using param::Boolean;
using param::Integer;
using param::Json;
using param::OptionalJson;
using param::OptionalNumber;
using param::OptionalText;
using param::State;
using param::Text;

constexpr State<Database> db{"db"};
constexpr State<RequestCancellationState> cancellation_state{"cancellationState"};

// The show-app binding is a record: present and not null, then read as a ShortcutBindingInput.
[[nodiscard]] CommandResult update_show_app_shortcut(const CommandCall& c) {
    if (auto present = read_param(c, Json{"binding"}); !present) {
        return std::unexpected(std::move(present.error()));
    }
    auto binding = read_binding_argument(c.args);
    if (!binding) return std::unexpected(invalid_args_message(c, "binding", binding.error()));
    return to_command_result(update_show_app_binding(c.app, *binding));
}

// One entry per command: its name, then its parameters in declared order and its body.
constexpr CommandEntry kCommands[] = {
    {.name = "improve_text",
     .start =
         [](const CommandCall& c) {
             start_command(c, improve_text, db, cancellation_state, Arrival{}, Text{"text"});
         }},
    {.name = "translate_text",
     .start =
         [](const CommandCall& c) {
             start_command(c, translate_text, db, cancellation_state, Arrival{}, Text{"text"});
         }},
    {.name = "rephrase_text",
     .start =
         [](const CommandCall& c) {
             start_command(c, rephrase_text, db, cancellation_state, Arrival{}, Text{"text"});
         }},
    {.name = "fix_spelling_text",
     .start =
         [](const CommandCall& c) {
             start_command(c, fix_spelling_text, db, cancellation_state, Arrival{}, Text{"text"});
         }},
    {.name = "cancel_current_request",
     .run =
         [](const CommandCall& c) {
             return run_command(c, cancel_current_request, cancellation_state);
         },
     .instant = true},
    {"get_ai_metadata", [](const CommandCall& c) { return run_command(c, get_ai_metadata, db); }},
    {"insert_log",
     [](const CommandCall& c) {
         return run_command(c, insert_log, App{}, Text{"request"}, Text{"response"},
                            Integer{"tokens"}, Text{"time"}, Text{"accion"});
     }},
    {"get_logs",
     [](const CommandCall& c) {
         return run_command(c, get_logs, db, Integer{"limit"}, OptionalText{"sortField"},
                            OptionalText{"sortDirection"});
     }},
    {"delete_log",
     [](const CommandCall& c) { return run_command(c, delete_log, db, Integer{"id"}); }},
    {"clear_logs", [](const CommandCall& c) { return run_command(c, clear_logs, db); }},
    {"get_setting",
     [](const CommandCall& c) { return run_command(c, get_setting, db, Text{"key"}); }},
    {"update_setting",
     [](const CommandCall& c) {
         return run_command(c, update_setting, db, Text{"key"}, Text{"value"});
     }},
    {"set_launch_at_login",
     [](const CommandCall& c) {
         return run_command(c, set_launch_at_login, App{}, db, Boolean{"enabled"});
     }},
    {"hide_window", [](const CommandCall& c) { return run_command(c, hide_window, App{}); }},
    {"set_window_mode",
     [](const CommandCall& c) {
         return run_command(c, set_window_mode, App{}, Text{"mode"},
                            OptionalNumber{"settingsHeight"}, OptionalNumber{"mainHeight"});
     }},
    {"paste_to_app",
     [](const CommandCall& c) {
         return run_command(c, paste_to_app, App{}, Text{"text"}, Text{"appName"});
     }},
    {"open_external_url",
     [](const CommandCall& c) { return run_command(c, open_external_url, Text{"url"}); }},
    {.name = "get_latest_version",
     .start = [](const CommandCall& c) { start_command(c, get_latest_version); }},
    {"update_show_app_shortcut", update_show_app_shortcut},
    {"pause_show_app_shortcut",
     [](const CommandCall& c) { return run_command(c, pause_show_app_binding, App{}); }},
    {"resume_show_app_shortcut",
     [](const CommandCall& c) { return run_command(c, resume_show_app_binding, App{}); }},
    {.name = "track_analytics_event",
     .start =
         [](const CommandCall& c) {
             start_command(c, track_analytics_event, App{}, Text{"eventName"},
                           OptionalJson{"properties"});
         }},
};

constexpr std::size_t kShortestName = 8;
constexpr std::size_t kLongestName = 24;

// Keeps the length bounds honest: every name must lie within them.
static_assert(std::ranges::all_of(kCommands, [](const CommandEntry& entry) {
    return entry.name.size() >= kShortestName && entry.name.size() <= kLongestName;
}));

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

const CommandEntry* find_command(std::string_view name) {
    if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
    const auto found = std::ranges::find(kCommands, name, &CommandEntry::name);
    return found == std::end(kCommands) ? nullptr : &*found;
}

bool dispatch_command(shell::App& app, const shell::Invocation& invocation,
                      const shell::Reply& reply) {
    const CommandEntry* entry = find_command(invocation.name);
    if (!entry) return false;
    // A failure thrown out of a command is answered by the shell (shell::dispatch_to).
    const CommandCall call{app, entry->name, invocation.args, reply, invocation.arrival};
    if (entry->start) {
        entry->start(call);
        return true;
    }
    auto result = entry->run(call);
    if (result) {
        reply.ok(std::move(*result));
    } else {
        reply.error(std::move(result.error()));
    }
    return true;
}

}  // namespace velmora
