// The floor of Velmora's start on this stack: one GTK 3 window with one WebKitGTK 4.1 view that
// serves the files of a directory through the custom scheme velmora://localhost, with the
// application's web context, view settings and renderer environment, and nothing else (no store,
// no tray, no plug-ins, no bridge answers). bench/startup.mjs starts it with the small page of
// bench/floor/page (the bare floor) and with dist/ (the page floor), under WebKitWebDriver as it
// starts Velmora (VELMORA_ALLOW_AUTOMATION=1), so the three are measured the same way.
//
//   VELMORA_FLOOR_PAGE=DIRECTORY floor_window
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>

namespace {

struct File {
    std::string bytes;
    const char* mime;
};

const char* mime_of(const std::filesystem::path& file) {
    static const std::map<std::string, const char*> types{
        {".html", "text/html"},    {".js", "text/javascript"},    {".css", "text/css"},
        {".svg", "image/svg+xml"}, {".png", "image/png"},         {".jpeg", "image/jpeg"},
        {".jpg", "image/jpeg"},    {".json", "application/json"}, {".woff2", "font/woff2"},
    };
    auto found = types.find(file.extension().string());
    return found == types.end() ? "application/octet-stream" : found->second;
}

// The whole directory read once at the start, as Velmora has its page in memory.
std::map<std::string, File> read_directory(const std::filesystem::path& root) {
    std::map<std::string, File> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        files["/" + std::filesystem::relative(entry.path(), root).generic_string()] =
            File{std::move(bytes), mime_of(entry.path())};
    }
    return files;
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& files = *static_cast<const std::map<std::string, File>*>(data);
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    auto found = files.find(path);
    if (found == files.end()) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, path.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const auto& file = found->second;
    GInputStream* stream = g_memory_input_stream_new_from_data(
        file.bytes.data(), static_cast<gssize>(file.bytes.size()), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(file.bytes.size()),
                                     file.mime);
    g_object_unref(stream);
}

GtkWidget* main_view = nullptr;

WebKitWebView* automation_view(WebKitAutomationSession*, gpointer) {
    return WEBKIT_WEB_VIEW(main_view);
}

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "floor");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), nullptr);
}

}  // namespace

int main() {
    // The directory comes from the environment: WebKitWebDriver starts the program with
    // arguments of its own choosing.
    const char* page = std::getenv("VELMORA_FLOOR_PAGE");
    if (page == nullptr || !std::filesystem::is_directory(page)) {
        std::cerr << "VELMORA_FLOOR_PAGE must name the directory of the page to serve\n";
        return 2;
    }
    // The renderer variable Velmora sets before WebKit starts (shell::gtk::prepare_environment).
    ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    static const auto files = read_directory(page);
    gtk_init(nullptr, nullptr);

    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(
        context, "velmora", serve, const_cast<std::map<std::string, File>*>(&files), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "velmora");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "velmora");
    const char* automation = std::getenv("VELMORA_ALLOW_AUTOMATION");
    const bool automated = automation != nullptr && std::strcmp(automation, "1") == 0;
    if (automated) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), nullptr);
    }

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // The page's bridge finds its handler; nothing answers.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "velmora");
    main_view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                        settings, "user-content-manager", content,
                                        "is-controlled-by-automation", automated, nullptr));

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Velmora");
    gtk_window_set_default_size(GTK_WINDOW(window), 900, 500);
    gtk_container_add(GTK_CONTAINER(window), main_view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(main_view), "velmora://localhost/");
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    gtk_main();
    return 0;
}
