// The local-file protocol for cover images on the asset origin
// (asset://localhost/<percent-encoded absolute path>). The core decides
// which URLs name a path and which real locations are allowed; here the
// file is opened and its real location is read from the opened descriptor,
// so a link swapped in between cannot redirect the read.
#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "shell/linux/shell.h"

namespace tw::shell {

namespace {

void refuse(WebKitURISchemeRequest* request) {
    GInputStream* stream = g_memory_input_stream_new_from_data(
        core::kRefusalBody.data(), static_cast<gssize>(core::kRefusalBody.size()), nullptr);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(core::kRefusalBody.size()));
    const std::string type(core::kRefusalType);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_response_set_status(response, core::kRefusalStatus, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// The real location of an open regular file, or nothing.
std::optional<std::string> final_path(int fd, off_t& size_out) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    char real[PATH_MAX + 1];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), real, PATH_MAX);
    if (n <= 0) return std::nullopt;
    size_out = st.st_size;
    return std::string(real, static_cast<size_t>(n));
}

// Opens the requested file if it may be served; -1 otherwise.
int open_allowed(const Shell& shell, const char* uri, std::string& real_out, off_t& size_out) {
    if (shell.asset_roots.empty() || uri == nullptr) return -1;
    const std::optional<std::string> path =
        core::asset_request_path(uri, kBackEnd.asset_origin, kBackEnd.path_syntax);
    if (!path) return -1;
    const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    std::optional<std::string> real = final_path(fd, size_out);
    if (!real || !shell.asset_roots.allows(*real)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    real_out = std::move(*real);
    return fd;
}

std::string image_type(int fd, std::string_view path) {
    unsigned char head[core::kSniffBytes] = {};
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    return std::string(
        core::sniff_image_type(std::span(head, n > 0 ? static_cast<size_t>(n) : 0), path));
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer p) {
    const Shell& shell = *static_cast<const Shell*>(p);
    std::string real;
    off_t size = 0;
    const int fd = open_allowed(shell, webkit_uri_scheme_request_get_uri(request), real, size);
    if (fd < 0) {
        refuse(request);
        return;
    }
    const std::string type = image_type(fd, real);
    GInputStream* stream = g_unix_input_stream_new(fd, TRUE);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace

void register_asset_protocol(Shell& shell) {
    // Deliberately not registered as local or display-isolated: either would
    // keep the page's <img> from loading it.
    const std::string scheme = core::origin_scheme(kBackEnd.asset_origin);
    webkit_web_context_register_uri_scheme(shell.context, scheme.c_str(), on_asset_request, &shell,
                                           nullptr);
}

int allow_asset_root(Shell& shell, const char* folder) {
    if (folder == nullptr || *folder == '\0') return 1;
    char* real = ::realpath(folder, nullptr);
    if (real == nullptr) return 1;
    struct stat st {};
    const bool is_dir = ::stat(real, &st) == 0 && S_ISDIR(st.st_mode);
    const bool added = is_dir && shell.asset_roots.add_root(real);
    std::free(real);
    return added ? 0 : 1;
}

}  // namespace tw::shell
