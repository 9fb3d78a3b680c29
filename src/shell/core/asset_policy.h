// The local-file (asset) protocol's policy: which requests may be served and
// with which type. The back end opens the file and reports its final path
// (symbolic links, 8.3 short names and "\\?\" forms resolved by the system on
// the opened handle); only that final path is checked against the allow
// list, so nothing can be swapped in between check and read.
//
// Every refusal looks the same (kRefusal*), so that a page cannot probe what
// exists outside the allowed folders.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/back_end.h"

namespace tw::shell::core {

inline constexpr int kRefusalStatus = 404;
inline constexpr std::string_view kRefusalType = "text/plain; charset=utf-8";
inline constexpr std::string_view kRefusalBody = "not found";

// Strict percent-decoding: "%" must be followed by two hex digits, and a NUL
// (encoded or not) is refused.
std::optional<std::string> percent_decode(std::string_view in);

// The absolute path that an asset URL names, or nothing when the request is
// refused: another origin, a malformed escape, a NUL, a path that is not
// absolute in the given syntax. Query and fragment are ignored. Windows:
// accepted are "C:\...", "\\server\share\...", "\\?\C:\..." and
// "\\?\UNC\server\share\..." with either separator (the result uses "\");
// refused are drive-relative ("C:x"), rooted ("\x"), device ("\\.\...",
// other "\\?\" forms), control characters, and ":" outside the drive.
std::optional<std::string> asset_request_path(std::string_view url, std::string_view asset_origin,
                                              PathSyntax syntax);

// The folders whose files may be served, in their final (canonical) form.
class AssetAllowList {
  public:
    explicit AssetAllowList(PathSyntax syntax) : syntax_(syntax) {}

    // Admits a folder and everything below it. The back end passes the
    // folder's final path. False for a path that is not absolute.
    bool add_root(std::string_view final_folder);

    // True when a file's final path lies strictly below an allowed folder.
    // Windows: separators, the "\\?\" and "\\?\UNC\" prefixes and ASCII
    // letter case do not matter; other letters must match exactly (both
    // sides come from the same canonical form, so this can only refuse).
    // A path with "." or ".." components is never allowed.
    bool allows(std::string_view final_path) const;

    bool empty() const { return roots_.empty(); }
    PathSyntax syntax() const { return syntax_; }

  private:
    PathSyntax syntax_;
    std::vector<std::string> roots_;  // comparable form, see allows()
};

// The number of leading bytes sniff_image_type looks at.
inline constexpr std::size_t kSniffBytes = 12;

// The content type of a served file, from its first bytes (PNG, JPEG, GIF,
// WebP, BMP, ICO) or else its name (.svg, .avif); otherwise
// "application/octet-stream".
std::string_view sniff_image_type(std::span<const unsigned char> head, std::string_view path);

}  // namespace tw::shell::core
