#include "page_scheme.hpp"

#include <libsoup/soup.h>

#include <string>

#include "shell/gtk/gtk_shell.hpp"

namespace shell::gtk {
namespace {

struct SchemeData {
    AssetTable assets;
};

void finish(WebKitURISchemeRequest* request, std::string_view body, const char* mime, int status,
            const char* reason) {
    // Embedded bytes are static: the stream reads them in place. Error bodies are copied.
    GInputStream* stream =
        status == 200
            ? g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()),
                                                  nullptr)
            : g_memory_input_stream_new_from_data(g_strndup(body.data(), body.size()),
                                                  static_cast<gssize>(body.size()), g_free);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
    webkit_uri_scheme_response_set_content_type(response, mime);
    // The page's own fetch() sees only the headers given here.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", mime);
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto* scheme = static_cast<const SchemeData*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto asset = find_asset(scheme->assets, path != nullptr ? path : "/");
    if (!asset) {
        std::string body = std::string("Not found: ") + (path != nullptr ? path : "");
        finish(request, body, "text/plain", 404, "Not Found");
        return;
    }
    finish(request, asset->content, std::string(asset->mime_type).c_str(), 200, "OK");
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, AssetTable assets) {
    auto* data = new SchemeData{assets};
    webkit_web_context_register_uri_scheme(context, page_scheme, serve, data,
                                           [](gpointer p) { delete static_cast<SchemeData*>(p); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page_scheme);
}

}  // namespace shell::gtk
