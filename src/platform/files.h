// Files that must never be seen half-written.
#pragma once

#include <filesystem>
#include <string_view>

namespace tw::platform {

// Replaces `target` with `bytes` as one step: the bytes go to a new file in
// the same folder, are flushed to the disk, and that file then takes the
// target's name. A reader (or a crash or power cut) sees either the old file
// or the whole new one. On failure the target is untouched and the
// temporary file is removed. The folder must exist.
bool write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

}  // namespace tw::platform
