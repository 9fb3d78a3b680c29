#include "platform/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "text.h"

namespace tw::platform {

namespace {

struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// A failing read of the folder is tried again this many times in a row
// before the rest of the listing is given up.
constexpr int kRetries = 3;

std::optional<EntryKind> kind_of(int dir_fd, const char* name, unsigned char type) {
    switch (type) {
        case DT_REG:
            return EntryKind::file;
        case DT_DIR:
            return EntryKind::folder;
        case DT_LNK:
        case DT_UNKNOWN:
            break;
        default:
            return EntryKind::other;
    }
    struct stat st {};
    if (::fstatat(dir_fd, name, &st, 0) != 0) return std::nullopt;
    if (S_ISREG(st.st_mode)) return EntryKind::file;
    if (S_ISDIR(st.st_mode)) return EntryKind::folder;
    return EntryKind::other;
}

// Reads the open folder fd and closes it.
std::vector<FolderEntry> read_entries(int fd) {
    std::vector<FolderEntry> entries;
    alignas(LinuxDirent64) char buf[32768];
    int failures = 0;
    for (;;) {
        long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            if (++failures > kRetries) break;
            continue;
        }
        failures = 0;
        for (long at = 0; at < n;) {
            const auto* d = reinterpret_cast<const LinuxDirent64*>(buf + at);
            at += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            if (auto kind = kind_of(fd, name, d->d_type))
                entries.push_back({std::string(name), *kind});
        }
    }
    ::close(fd);
    return entries;
}

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

}  // namespace

std::optional<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), kOpenFlags);
    if (fd < 0) return std::nullopt;
    return read_entries(fd);
}

OpenFolder::OpenFolder(std::filesystem::path folder) : path_(std::move(folder)) {
    handle_ = ::open(path_.empty() ? "." : path_.c_str(), kOpenFlags);
}

OpenFolder::~OpenFolder() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::optional<std::vector<FolderEntry>> OpenFolder::list(
    const std::filesystem::path::string_type& name) const {
    if (handle_ < 0) return std::nullopt;
    int fd = ::openat(static_cast<int>(handle_), name.c_str(), kOpenFlags);
    if (fd < 0) return std::nullopt;
    return read_entries(fd);
}

std::optional<FolderId> folder_id(const std::filesystem::path& folder) {
    struct stat st {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return FolderId{static_cast<std::uint64_t>(st.st_dev), 0,
                    static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<std::string> file_name_text(const std::filesystem::path::string_type& name) {
    if (!is_valid_utf8(name)) return std::nullopt;
    return name;
}

}  // namespace tw::platform
