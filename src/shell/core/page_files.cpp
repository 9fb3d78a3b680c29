/*
 * Maps a request to an embedded file: the URL lookup strips origin, query and fragment, then the
 * path lookup compares exact names, so only entries of the embedded table can come back.
 */
#include "shell/core/page_files.h"

namespace tw::shell::core {

const PageFile* find_page_file_by_path(std::string_view path) {
    if (path.empty() || path == "/") path = "/index.html";
    // Only plain names of embedded files: no encoded characters, no empty
    // or climbing components.
    if (!path.starts_with('/') || path.find('%') != std::string_view::npos ||
        path.find("/..") != std::string_view::npos || path.find("//") != std::string_view::npos) {
        return nullptr;
    }
    path.remove_prefix(1);
    for (const PageFile& f : page_files()) {
        if (f.path == path) return &f;
    }
    return nullptr;
}

const PageFile* find_page_file(std::string_view url, std::string_view page_origin) {
    if (page_origin.empty() || !page_origin.ends_with('/') || !url.starts_with(page_origin)) {
        return nullptr;
    }
    // The path lookup refuses a path without its leading slash. "/app.js?v=1" left here becomes
    // "/app.js" after the cut.
    url.remove_prefix(page_origin.size() - 1);  // keep the "/"
    if (const size_t cut = url.find_first_of("?#"); cut != std::string_view::npos) {
        url = url.substr(0, cut);
    }
    return find_page_file_by_path(url);
}

}  // namespace tw::shell::core
