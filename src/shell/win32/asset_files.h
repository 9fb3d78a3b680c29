// Files for the asset origin, opened first and checked by the path the
// system gives the opened handle (links, 8.3 names and "\\?\" forms
// resolved), so nothing can be swapped in between check and read.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tw::shell::win32 {

struct AssetFile {
    std::string final_path;  // UTF-8, as GetFinalPathNameByHandleW gives it
    std::vector<unsigned char> bytes;
    unsigned long long size = 0;      // at opening
    unsigned long long modified = 0;  // last write, FILETIME units
    // The caller's tag named this very version: nothing was read.
    bool unchanged = false;
};

// The file's validator ("<modified>-<size>" in hex, quoted): a file's
// content never changes under the same path while both stay.
std::string entity_tag(const AssetFile& file);

// The largest file served (cover images are far smaller).
inline constexpr unsigned long long kMaxAssetBytes = 64ull << 20;

// Opens and reads a regular file by its UTF-8 path; nothing for a folder, a
// device, a missing or unreadable file, or one above kMaxAssetBytes. When
// the file's entity_tag is unless_tag, its content is not read.
std::optional<AssetFile> read_asset_file(const std::string& path,
                                         const std::string& unless_tag = {});

// The final path of an existing folder, or nothing.
std::optional<std::string> final_folder_path(const std::string& folder);

}  // namespace tw::shell::win32
