/*
 * Decides which local files a page may load, using text operations alone and never touching the
 * file system. A request passes through in two stages: asset_request_path turns the URL into an
 * absolute path to open, and AssetAllowList::allows later judges the final path of the opened
 * file. Passing the first stage grants nothing, since it does not look at the allowed folders or
 * at ".." components. Roots and candidate paths go through the same normalisation, so they can be
 * compared as plain strings. The content type is chosen separately from leading bytes or the file
 * name.
 */
#include "shell/core/asset_policy.h"

#include <algorithm>
#include <cstring>

namespace tw::shell::core {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_sep(char c) {
    return c == '\\' || c == '/';
}

bool is_drive_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char fold_ascii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Length of "X:\" at the start of p, or 0.
size_t drive_root(std::string_view p) {
    return p.size() >= 3 && is_drive_letter(p[0]) && p[1] == ':' && p[2] == '\\' ? 3 : 0;
}

// Length of "server\share\" at the start of p (no empty, "." or "?" names),
// or 0.
size_t unc_root(std::string_view p) {
    const size_t server_end = p.find('\\');
    if (server_end == 0 || server_end == std::string_view::npos) return 0;
    const std::string_view server = p.substr(0, server_end);
    // These names would make "\\.\" and "\\?\" look like servers, although they introduce device
    // and verbatim paths.
    if (server == "." || server == "?") return 0;
    const size_t share_end = p.find('\\', server_end + 1);
    if (share_end == std::string_view::npos || share_end == server_end + 1) return 0;
    return share_end + 1;
}

// Length of the root of an absolute Windows path whose separators are "\"
// already, or 0 when the path is not one of the accepted absolute forms.
size_t windows_root(std::string_view p) {
    constexpr std::string_view kVerbatim = "\\\\?\\";
    constexpr std::string_view kVerbatimUnc = "\\\\?\\UNC\\";
    if (p.starts_with(kVerbatimUnc)) {
        const size_t n = unc_root(p.substr(kVerbatimUnc.size()));
        return n == 0 ? 0 : kVerbatimUnc.size() + n;
    }
    if (p.starts_with(kVerbatim)) {
        const size_t n = drive_root(p.substr(kVerbatim.size()));
        return n == 0 ? 0 : kVerbatim.size() + n;
    }
    if (p.starts_with("\\\\")) {
        const size_t n = unc_root(p.substr(2));
        return n == 0 ? 0 : 2 + n;
    }
    return drive_root(p);
}

std::optional<std::string> windows_absolute(std::string path) {
    // Must run before windows_root, which recognises backslashes only.
    std::replace(path.begin(), path.end(), '/', '\\');
    const size_t root = windows_root(path);
    if (root == 0) return std::nullopt;
    const std::string_view rest = std::string_view(path).substr(root);
    for (char c : rest) {
        const auto u = static_cast<unsigned char>(c);
        // The control test comes first because strchr also matches the terminating NUL of its
        // list. Refusing ':' here rules out stream names such as "C:\a.jpg:s".
        if (u < 0x20 || std::strchr(":*?\"<>|", c) != nullptr) return std::nullopt;
    }
    // The root gets only the control character test, since the drive's ':' and the '?' of a
    // verbatim prefix are legitimate there.
    for (char c : std::string_view(path).substr(0, root)) {
        if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    }
    return path;
}

// The form in which Windows paths are compared: "\" separators, no "\\?\"
// or "\\?\UNC\" prefix, ASCII letters folded, no trailing separator.
std::string comparable_windows(std::string_view in) {
    std::string p(in);
    std::replace(p.begin(), p.end(), '/', '\\');
    if (p.starts_with("\\\\?\\UNC\\")) {
        // Removes the six characters "?\UNC\" after the two leading backslashes, so
        // "\\?\UNC\srv\share" becomes "\\srv\share", the same text as the ordinary form.
        p.erase(2, 6);
    } else if (p.starts_with("\\\\?\\")) {
        p.erase(0, 4);
    }
    // Folding follows the prefix tests because those look for "UNC" in capitals.
    std::transform(p.begin(), p.end(), p.begin(), fold_ascii);
    while (!p.empty() && p.back() == '\\') p.pop_back();
    return p;
}

// Dropping trailing separators turns the POSIX root "/" into "" and "C:\" into "c:". allows() then
// expects a separator right after the root in every case.
std::string comparable(std::string_view path, PathSyntax syntax) {
    if (syntax == PathSyntax::windows) return comparable_windows(path);
    std::string p(path);
    while (!p.empty() && p.back() == '/') p.pop_back();
    return p;
}

// Compares whole components, so "a/../b" is caught while "..." or "x..y" is not. Under POSIX a
// backslash is an ordinary name character and does not split.
bool has_dot_component(std::string_view p, PathSyntax syntax) {
    size_t start = 0;
    // The bound includes p.size() so that an empty last component is handled like the others;
    // start then becomes p.size() + 1 and the loop ends.
    while (start <= p.size()) {
        size_t end = start;
        while (end < p.size() &&
               !(syntax == PathSyntax::windows ? is_sep(p[end]) : p[end] == '/')) {
            ++end;
        }
        const std::string_view part = p.substr(start, end - start);
        if (part == "." || part == "..") return true;
        start = end + 1;
    }
    return false;
}

bool is_absolute(std::string_view p, PathSyntax syntax) {
    if (syntax == PathSyntax::posix) return p.starts_with('/');
    std::string s(p);
    std::replace(s.begin(), s.end(), '/', '\\');
    // The second try accepts a folder that is itself a root but lacks the final separator:
    // "\\srv\share" yields 0 as it stands and 12 with "\" appended.
    return windows_root(s) != 0 || windows_root(s + '\\') != 0;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '%') {
            // The last digit sits at i + 2, so that index must lie inside the input; "%2" at the
            // end is refused.
            if (i + 2 >= in.size()) return std::nullopt;
            const int hi = hex_value(in[i + 1]);
            const int lo = hex_value(in[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        // Checked on the decoded character, so "%00" is refused just like a raw NUL. Decoding is
        // done once: "%2541" becomes "%41" and stays that way.
        if (c == '\0') return std::nullopt;
        out += c;
    }
    return out;
}

std::optional<std::string> asset_request_path(std::string_view url, std::string_view asset_origin,
                                              PathSyntax syntax) {
    if (asset_origin.empty() || !url.starts_with(asset_origin)) return std::nullopt;
    url.remove_prefix(asset_origin.size());
    // Cutting before decoding keeps an encoded "%3F" or "%23" as part of the file name.
    if (const size_t cut = url.find_first_of("?#"); cut != std::string_view::npos) {
        url = url.substr(0, cut);
    }
    std::optional<std::string> path = percent_decode(url);
    if (!path || path->empty()) return std::nullopt;
    if (syntax == PathSyntax::posix) {
        if ((*path)[0] != '/') return std::nullopt;
        return path;
    }
    return windows_absolute(std::move(*path));
}

// Adding a folder twice, or in two spellings that normalise alike such as "C:\Pics" and
// "c:/pics/", keeps one entry and still returns true.
bool AssetAllowList::add_root(std::string_view final_folder) {
    if (!is_absolute(final_folder, syntax_) || has_dot_component(final_folder, syntax_)) {
        return false;
    }
    std::string root = comparable(final_folder, syntax_);
    if (std::find(roots_.begin(), roots_.end(), root) == roots_.end()) {
        roots_.push_back(std::move(root));
    }
    return true;
}

// The path must be longer than the root plus its separator, so the folder itself does not pass.
// With root "/pics", "/pics/a" passes, "/pics/" is trimmed and fails, and "/pics2/a" fails at
// index 5.
bool AssetAllowList::allows(std::string_view final_path) const {
    if (roots_.empty() || !is_absolute(final_path, syntax_) ||
        has_dot_component(final_path, syntax_)) {
        return false;
    }
    const std::string path = comparable(final_path, syntax_);
    const char sep = syntax_ == PathSyntax::windows ? '\\' : '/';
    for (const std::string& root : roots_) {
        // A root of "" is "/" itself: every absolute path lies below it.
        if (path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
            path[root.size()] == sep) {
            return true;
        }
    }
    return false;
}

// Signatures win over the name, so a PNG called "x.svg" is served as a PNG. An empty head is
// allowed and leaves the decision to the extension.
std::string_view sniff_image_type(std::span<const unsigned char> head, std::string_view path) {
    auto starts = [&](std::initializer_list<unsigned char> magic) {
        // The size test must come first because std::equal reads as many bytes from head as magic
        // holds.
        return head.size() >= magic.size() && std::equal(magic.begin(), magic.end(), head.begin());
    };
    if (starts({0x89, 'P', 'N', 'G'})) return "image/png";
    if (starts({0xFF, 0xD8, 0xFF})) return "image/jpeg";
    if (starts({'G', 'I', 'F', '8'})) return "image/gif";
    // RIFF is a general container, so the form name at offset 8 is needed too; bytes 4 to 7 hold a
    // size and are skipped.
    if (head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
        std::memcmp(head.data() + 8, "WEBP", 4) == 0) {
        return "image/webp";
    }
    if (starts({'B', 'M'})) return "image/bmp";
    if (starts({0, 0, 1, 0})) return "image/x-icon";
    auto ends = [&](std::string_view ext) {
        if (path.size() < ext.size()) return false;
        for (size_t i = 0; i < ext.size(); ++i) {
            // Only the path is folded, so ext has to be given in lower case.
            if (fold_ascii(path[path.size() - ext.size() + i]) != ext[i]) return false;
        }
        return true;
    };
    if (ends(".svg")) return "image/svg+xml";
    if (ends(".avif")) return "image/avif";
    return "application/octet-stream";
}

}  // namespace tw::shell::core
