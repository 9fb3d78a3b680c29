// The local-file protocol for cover images:
//   asset://localhost/<percent-encoded absolute path>
// A file is served only when its real location (symbolic links resolved)
// lies inside a folder of the allow list. Everything else gets the same
// "not found", so that nothing outside the list can even be probed.
#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace tw::shell {

namespace {

// The slash that ends the prefix is not part of the file path, so the remainder must supply its
// own: "%2Fhome%2Fu%2Fa.png" after the prefix decodes to "/home/u/a.png".
constexpr std::string_view kAssetPrefix = "asset://localhost/";

// Returns -1 for a non-digit because 0 is a valid digit value; 'b' gives 'b' - 'a' + 10 = 11.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Strict percent-decoding: a malformed escape or an encoded NUL is refused.
std::optional<std::string> percent_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '%') {
            // Both digits must exist before they are read: "%4" has size 2 and is refused at i =
            // 0, while "%41" has size 3 and goes on.
            if (i + 2 >= in.size()) return std::nullopt;
            const int hi = hex_value(in[i + 1]);
            const int lo = hex_value(in[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        // Tested after decoding, so a literal NUL and "%00" are both caught. Otherwise c_str() in
        // open_allowed would end the path early and open a different file.
        if (c == '\0') return std::nullopt;
        out += c;
    }
    return out;
}

// A shared text prefix is not enough; the next character must be a slash. With root "/covers",
// "/covers/a.png" passes, but "/covers2/a.png" has '2' at index 7 and fails. The root "/" needs
// its own case because it already ends with the separator.
bool inside(const std::string& real, const std::string& root) {
    if (root == "/") return true;
    return real.size() > root.size() && real.compare(0, root.size(), root) == 0 &&
           real[root.size()] == '/';
}

// Leading bytes decide first, and the name is consulted only when no signature matches. The
// returned view points to a string literal, so it stays valid after the call.
std::string_view image_type(int fd, std::string_view path) {
    unsigned char head[12] = {};
    // pread leaves the file offset at 0, so the stream later built on the same descriptor still
    // starts with the first byte.
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    auto starts = [&](std::initializer_list<unsigned char> magic) {
        // The magic size is cast to signed so that n = -1 from a failed read counts as too short
        // instead of turning into a huge unsigned number.
        if (n < static_cast<ssize_t>(magic.size())) return false;
        size_t i = 0;
        for (unsigned char b : magic) {
            if (head[i++] != b) return false;
        }
        return true;
    };
    if (starts({0x89, 'P', 'N', 'G'})) return "image/png";
    if (starts({0xFF, 0xD8, 0xFF})) return "image/jpeg";
    if (starts({'G', 'I', 'F', '8'})) return "image/gif";
    if (n >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0) {
        return "image/webp";
    }
    if (starts({'B', 'M'})) return "image/bmp";
    if (starts({0, 0, 1, 0})) return "image/x-icon";
    auto ends = [&](std::string_view ext) {
        if (path.size() < ext.size()) return false;
        for (size_t i = 0; i < ext.size(); ++i) {
            char c = path[path.size() - ext.size() + i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != ext[i]) return false;
        }
        return true;
    };
    if (ends(".svg")) return "image/svg+xml";
    if (ends(".avif")) return "image/avif";
    return "application/octet-stream";
}

void refuse(WebKitURISchemeRequest* request) {
    static const char kText[] = "not found";
    // The stream refers to kText without copying it, which is why the array is static. The length
    // of 9 leaves out the terminating NUL.
    GInputStream* stream = g_memory_input_stream_new_from_data(kText, sizeof kText - 1, nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, sizeof kText - 1);
    webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
    webkit_uri_scheme_response_set_status(response, 404, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// Opens the requested file if it may be served; -1 otherwise. The check is
// made on the opened file itself, so a link swapped in between cannot
// redirect the read.
int open_allowed(const Shell& shell, const char* uri, std::string& real_out, off_t& size_out) {
    // With no allowed folder nothing can be served, so the request ends before any file is opened.
    if (shell.asset_roots.empty() || uri == nullptr) return -1;
    std::string_view u(uri);
    if (u.substr(0, kAssetPrefix.size()) != kAssetPrefix) return -1;
    u.remove_prefix(kAssetPrefix.size());
    // The cut comes before decoding, so "%3F" or "%23" in a file name survives as a real '?' or
    // '#'.
    if (size_t cut = u.find_first_of("?#"); cut != std::string_view::npos) u = u.substr(0, cut);
    std::optional<std::string> path = percent_decode(u);
    if (!path || path->empty() || (*path)[0] != '/') return -1;

    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer. The file type can only
    // be checked once the descriptor exists, and the flag is cleared again for files that are
    // served.
    const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    char real[PATH_MAX + 1];
    // The kernel's link for the descriptor gives the resolved path of the file that is actually
    // open, whatever the requested path points to by now.
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // readlink adds no terminating NUL, so n is the only record of the length. It stays -1
        // when fstat fails or the file is not a regular one, and both cases leave through the same
        // refusal below.
        n = ::readlink(link.c_str(), real, PATH_MAX);
    }
    if (n <= 0) {
        ::close(fd);
        return -1;
    }
    real_out.assign(real, static_cast<size_t>(n));
    bool ok = false;
    for (const auto& root : shell.asset_roots) ok = ok || inside(real_out, root);
    if (!ok) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Taken from the fstat on this descriptor; the caller announces it as the response length.
    size_out = st.st_size;
    return fd;
}

// Runs once for each asset request, with p being the Shell given at registration. The type is
// sniffed while this function still owns the descriptor.
void on_asset_request(WebKitURISchemeRequest* request, gpointer p) {
    const Shell& shell = *static_cast<const Shell*>(p);
    std::string real;
    off_t size = 0;
    const int fd = open_allowed(shell, webkit_uri_scheme_request_get_uri(request), real, size);
    if (fd < 0) {
        refuse(request);
        return;
    }
    const std::string type(image_type(fd, real));
    // TRUE hands the descriptor to the stream, which closes it when it is done, so there is no
    // close() here.
    GInputStream* stream = g_unix_input_stream_new(fd, TRUE);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", type.c_str());
    // The response takes ownership of the headers, so unlike the response and the stream they are
    // not released below.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace

// The context keeps the address of shell for later requests, so shell must stay at that address
// for as long as the scheme can be called.
void register_asset_protocol(Shell& shell) {
    // Deliberately not registered as local or display-isolated: either would
    // keep the page's <img> from loading it.
    webkit_web_context_register_uri_scheme(shell.context, kAssetScheme, on_asset_request, &shell,
                                           nullptr);
}

// Returns 0 when the folder is on the list, including when it was there already, and 1 when it is
// null, empty, unresolvable or not a directory. Roots are stored as realpath gives them, without a
// trailing slash except for "/", which is the form inside() relies on.
int allow_asset_root(Shell& shell, const char* folder) {
    if (folder == nullptr || *folder == '\0') return 1;
    char* real = ::realpath(folder, nullptr);
    if (real == nullptr) return 1;
    struct stat st {};
    const bool is_dir = ::stat(real, &st) == 0 && S_ISDIR(st.st_mode);
    std::string root(real);
    std::free(real);
    if (!is_dir) return 1;
    for (const auto& r : shell.asset_roots) {
        if (r == root) return 0;
    }
    shell.asset_roots.push_back(std::move(root));
    return 0;
}

}  // namespace tw::shell
