// The page files, served from the core's embedded table on app://localhost/
// with their content types.
#include <libsoup/soup.h>

#include <string>
#include <string_view>

#include "shell/core/asset_policy.h"
#include "shell/core/page_files.h"
#include "shell/linux/shell.h"

namespace tw::shell {

namespace {

void respond(WebKitURISchemeRequest* request, int status, std::string_view type,
             std::string_view body) {
    GInputStream* stream =
        g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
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

void on_page_request(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    const core::PageFile* file = core::find_page_file_by_path(path != nullptr ? path : "/");
    if (file == nullptr) {
        respond(request, core::kRefusalStatus, core::kRefusalType, core::kRefusalBody);
        return;
    }
    // The table is static: the stream reads it in place.
    respond(
        request, 200, file->type,
        std::string_view(reinterpret_cast<const char*>(file->bytes.data()), file->bytes.size()));
}

}  // namespace

void register_page_scheme(Shell& shell) {
    const std::string scheme = core::origin_scheme(kBackEnd.page_origin);
    webkit_web_context_register_uri_scheme(shell.context, scheme.c_str(), on_page_request, &shell,
                                           nullptr);
    // A secure context, like a page served over https.
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(shell.context), scheme.c_str());
}

GdkPixbuf* app_icon() {
    const auto png = core::app_icon_png();
    GInputStream* stream =
        g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr);
    GdkPixbuf* icon = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
    g_object_unref(stream);
    return icon;
}

}  // namespace tw::shell
