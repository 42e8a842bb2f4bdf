#include "x11_desktop_entries.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ascii.h"

namespace shell::gtk::x11 {
namespace {

// The folders desktop entries are read from, with their modification times: what was learnt
// from the entries holds while none of them changed.
using FolderStamps = std::vector<std::pair<std::string, long long>>;

FolderStamps application_folders() {
    std::vector<std::string> folders = {std::string(g_get_user_data_dir()) + "/applications"};
    for (const gchar* const* dir = g_get_system_data_dirs(); *dir != nullptr; ++dir) {
        folders.push_back(std::string(*dir) + "/applications");
    }
    FolderStamps stamped;
    for (auto& folder : folders) {
        struct stat info {};
        const long long changed =
            ::stat(folder.c_str(), &info) == 0
                ? static_cast<long long>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec
                : -1;
        stamped.emplace_back(std::move(folder), changed);
    }
    return stamped;
}

// What is known of the entries: which one declares each StartupWMClass, and which classes were
// found to be terminals or not. Guarded by its mutex, which is held for these maps only: a single
// entry is looked up without it.
struct Catalogue {
    std::mutex mutex;
    FolderStamps stamps;
    unsigned long generation = 0;  // counts the refreshes that changed something
    std::map<std::string, std::string, std::less<>> wm_class_index;
    std::map<std::pair<std::string, std::string>, bool> terminal_answers;

    // Forgets everything when a folder changed. Called with the mutex held.
    void refresh() {
        auto folders = application_folders();
        if (folders == stamps) return;
        stamps = std::move(folders);
        ++generation;
        terminal_answers.clear();
        wm_class_index.clear();
        GList* all = g_app_info_get_all();
        for (GList* item = all; item != nullptr; item = item->next) {
            auto* entry = G_DESKTOP_APP_INFO(item->data);
            const char* wm_class = g_desktop_app_info_get_startup_wm_class(entry);
            const char* id = g_app_info_get_id(G_APP_INFO(entry));
            if (wm_class != nullptr && id != nullptr) wm_class_index.try_emplace(wm_class, id);
        }
        g_list_free_full(all, g_object_unref);
    }

    std::optional<std::string> declaring(const ClassHint& hint) {
        std::lock_guard lock(mutex);
        refresh();
        for (const std::string& name : {hint.name, hint.instance}) {
            if (auto id = wm_class_index.find(name); !name.empty() && id != wm_class_index.end())
                return id->second;
        }
        return std::nullopt;
    }
};

Catalogue& catalogue() {
    static Catalogue instance;
    return instance;
}

bool lists_category(const char* categories, std::string_view wanted) {
    if (categories == nullptr) return false;
    std::string_view rest = categories;
    while (!rest.empty()) {
        const auto end = rest.find(';');
        if (rest.substr(0, end) == wanted) return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

}  // namespace

DesktopEntry desktop_entry_of(const ClassHint& hint) {
    if (auto id = catalogue().declaring(hint)) {
        if (DesktopEntry entry{g_desktop_app_info_new(id->c_str())}) return entry;
    }
    for (const std::string& name : {hint.name, hint.instance}) {
        if (name.empty()) continue;
        for (const std::string& file :
             {name + ".desktop", velmora::to_ascii_lower(name) + ".desktop"}) {
            if (DesktopEntry entry{g_desktop_app_info_new(file.c_str())}) return entry;
        }
    }
    return nullptr;
}

bool declared_terminal(const ClassHint& hint) {
    Catalogue& known = catalogue();
    auto key = std::pair{hint.name, hint.instance};
    unsigned long asked_in = 0;
    {
        std::lock_guard lock(known.mutex);
        known.refresh();
        if (auto answer = known.terminal_answers.find(key); answer != known.terminal_answers.end())
            return answer->second;
        asked_in = known.generation;
    }
    const DesktopEntry entry = desktop_entry_of(hint);
    const bool terminal =
        entry && lists_category(g_desktop_app_info_get_categories(entry.get()), "TerminalEmulator");
    // An answer from entries that changed meanwhile is not kept.
    std::lock_guard lock(known.mutex);
    if (known.generation == asked_in)
        known.terminal_answers.insert_or_assign(std::move(key), terminal);
    return terminal;
}

}  // namespace shell::gtk::x11
