// Files that must never be seen half-written.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "result.h"

namespace tw::platform {

// Replaces `target` with `bytes` as one step: the bytes go to a new file in
// the same folder, "<target's name>.tmp-<process ID>-<n>", are flushed to the
// disk, and that file then takes the target's name. A reader (or a crash or
// power cut) sees either the old file or the whole new one. On failure the
// target is untouched, the temporary file is removed and the error is the
// system's text. The folder must exist.
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// Removes the temporary files that write_file_atomic left beside target in a
// process that ended in the middle of a write: regular files of exactly that
// name pattern whose process no longer runs. Files named after this process
// go too, so call it before this process first writes target. Returns how
// many were removed.
std::size_t remove_abandoned_temp_files(const std::filesystem::path& target);

}  // namespace tw::platform
