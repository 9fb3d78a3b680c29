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
};

// The largest file served (cover images are far smaller).
inline constexpr unsigned long long kMaxAssetBytes = 64ull << 20;

// Opens and reads a regular file by its UTF-8 path; nothing for a folder, a
// device, a missing or unreadable file, or one above kMaxAssetBytes.
std::optional<AssetFile> read_asset_file(const std::string& path);

// The final path of an existing folder, or nothing.
std::optional<std::string> final_folder_path(const std::string& folder);

}  // namespace tw::shell::win32
