// The page files (public/*) and the application icon, embedded in the
// program as byte arrays at build time (see cmake/embed_page_files.cmake),
// served from memory by both back ends on the page origin.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tw::shell::core {

struct PageFile {
    std::string_view path;  // relative to the page origin: "index.html"
    std::string_view type;  // the Content-Type to send
    std::span<const unsigned char> bytes;
};

// Content type by file name extension; "application/octet-stream" when
// unknown. Text types carry "; charset=utf-8".
constexpr std::string_view content_type_for(std::string_view path) {
    struct Entry {
        std::string_view ext, type;
    };
    constexpr Entry kTypes[] = {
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
        if (path.size() > e.ext.size() && path.substr(path.size() - e.ext.size()) == e.ext) {
            return e.type;
        }
    }
    return "application/octet-stream";
}

// Every embedded page file (generated at build time).
std::span<const PageFile> page_files();

// The application icon as PNG (generated at build time).
std::span<const unsigned char> app_icon_png();

// The page file that a request URL on the page origin names; the origin
// itself names "index.html". Query and fragment are ignored. Nothing for
// another origin, an unknown name, or a name with "%", "//" or "/..".
const PageFile* find_page_file(std::string_view url, std::string_view page_origin);

// The same lookup by the path part of a URL ("/", "/app.js"), for back ends
// whose toolkit hands over the path alone.
const PageFile* find_page_file_by_path(std::string_view path);

}  // namespace tw::shell::core
