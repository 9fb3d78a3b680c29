// Listing folders of the Steam installation: names with their kind (links
// followed) from as few system calls as the system allows, entries that
// cannot be read passed over, and the identity of a real folder so that a
// search through links visits it once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tw::platform {

enum class EntryKind : std::uint8_t { file, folder, other };

struct FolderEntry {
    std::filesystem::path::string_type name;  // as the system gives it
    EntryKind kind;                           // of the link's target for a link
};

// The entries of folder in the system's order, without "." and "..". An
// entry whose kind cannot be learned (a dangling link, a link loop, no
// access) is passed over; an error part-way through the listing skips what
// cannot be read and goes on. Nothing when the folder cannot be opened.
std::optional<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder);

// A folder kept open so that many of its subfolders can be listed by name,
// cheaply and from several threads at once. On Linux each subfolder is
// opened relative to it (list_each opens a batch through io_uring, one
// system call for all, where the system allows it), a listing ends without
// the extra read where the file system marks the end of a listing in its
// last entry, and the subfolders' descriptors are closed in runs (all of
// them by the time the object goes). On Windows it lists the joined path.
class OpenFolder {
  public:
    explicit OpenFolder(std::filesystem::path folder);
    ~OpenFolder();
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // list_folder of the subfolder name.
    std::optional<std::vector<FolderEntry>> list(
        const std::filesystem::path::string_type& name) const;
    // list() of each name, in order.
    std::vector<std::optional<std::vector<FolderEntry>>> list_each(
        const std::vector<std::filesystem::path::string_type>& names) const;

  private:
    struct Held;
    std::filesystem::path path_;
    std::unique_ptr<Held> held_;
};

// What makes a folder the same folder whatever path leads to it (Linux:
// device and inode; Windows: volume serial number and file ID).
struct FolderId {
    std::uint64_t volume = 0;
    std::uint64_t file_high = 0;
    std::uint64_t file_low = 0;
    friend bool operator==(const FolderId&, const FolderId&) = default;
};

struct FolderIdHash {
    std::size_t operator()(const FolderId& id) const {
        return std::hash<std::uint64_t>()(id.file_low ^ (id.file_high * 0x9E3779B97F4A7C15ull) ^
                                          (id.volume << 1));
    }
};

// The identity of the folder at path (links followed); nothing when it is
// not a folder or cannot be opened.
std::optional<FolderId> folder_id(const std::filesystem::path& folder);

// A file name as UTF-8 text, or nothing when it is not valid Unicode (an
// unpaired surrogate on Windows, ill-formed UTF-8 on Linux).
std::optional<std::string> file_name_text(const std::filesystem::path::string_type& name);

}  // namespace tw::platform
