// The page files (public/*), compiled into the module as a GResource and
// served from memory on app://localhost/ with their content types.
#include <libsoup/soup.h>

#include <cstring>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace tw::shell {

namespace {

// There is no slash at the end because the request path brings its own: "/index.html" becomes
// "/com/tarnwick/app/public/index.html".
constexpr const char* kPublicPrefix = "/com/tarnwick/app/public";

// Matches by suffix and case, so "/a.PNG" falls through to the octet-stream default. The returned
// view points at static text and stays valid after the call.
std::string_view content_type_for(std::string_view path) {
    struct Entry {
        std::string_view ext, type;
    };
    static constexpr Entry kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain; charset=utf-8"},
    };
    for (const auto& e : kTypes) {
        // The size test comes first so that the subtraction cannot wrap. The dot is part of the
        // match: "/app.mjs" ends in "mjs", which is not ".js", so it goes on to the ".mjs" entry.
        if (path.size() > e.ext.size() && path.substr(path.size() - e.ext.size()) == e.ext) {
            return e.type;
        }
    }
    return "application/octet-stream";
}

// Borrows `body`: the stream takes its own reference, so callers still release theirs afterwards.
void respond(WebKitURISchemeRequest* request, int status, std::string_view type, GBytes* body) {
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    // A string_view need not end in a null byte, which the C calls below rely on.
    const std::string type_text(type);
    webkit_uri_scheme_response_set_content_type(response, type_text.c_str());
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    // fetch() only sees a content type that is also among the headers.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", type_text.c_str());
    soup_message_headers_replace(headers, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// `text` must be a literal or otherwise outlive the response, since g_bytes_new_static keeps the
// pointer without copying.
void respond_text(WebKitURISchemeRequest* request, int status, const char* text) {
    GBytes* body = g_bytes_new_static(text, std::strlen(text));
    respond(request, status, "text/plain; charset=utf-8", body);
    g_bytes_unref(body);
}

void on_page_request(WebKitURISchemeRequest* request, gpointer) {
    const char* raw = webkit_uri_scheme_request_get_path(request);
    std::string path = raw != nullptr ? raw : "/";
    // Rewritten before the type is chosen, so the bare origin is served as text/html.
    if (path.empty() || path == "/") path = "/index.html";
    // Only plain names of embedded files: no encoded characters, no dots
    // that climb.
    if (path.find('%') != std::string::npos || path.find("/..") != std::string::npos ||
        path.find("//") != std::string::npos) {
        respond_text(request, 404, "not found");
        return;
    }
    const std::string key = kPublicPrefix + path;
    // Gives a new reference, or null when no resource has exactly this name; a miss becomes a 404.
    GBytes* data = g_resources_lookup_data(key.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (data == nullptr) {
        respond_text(request, 404, "not found");
        return;
    }
    respond(request, 200, content_type_for(path), data);
    g_bytes_unref(data);
}

}  // namespace

void register_page_scheme(Shell& shell) {
    webkit_web_context_register_uri_scheme(shell.context, kPageScheme, on_page_request, &shell,
                                           nullptr);
    // A secure context, like a page served over https.
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(shell.context), kPageScheme);
}

// The caller owns the returned reference and must handle null; the tray then falls back to the
// icon's name.
GdkPixbuf* app_icon() {
    return gdk_pixbuf_new_from_resource("/com/tarnwick/app/icons/icon.png", nullptr);
}

}  // namespace tw::shell
