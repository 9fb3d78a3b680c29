#include "platform/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>

#include "platform/linux/batch_io.h"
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

// Where the last entry of a read shows that the listing is complete, the
// read that would only confirm it is left out. ext4 lists indexed folders
// (and every folder of one block, the usual size of a cover folder) in hash
// order and gives the last entry of the listing this offset; an entry before
// the end has a hash position, which always lies below it. Other file
// systems, and ext4 folders listed in block order, never give it and are
// read until a read returns nothing.
constexpr std::int64_t kExt4ListingEnd = std::numeric_limits<std::int64_t>::max();

// Reads the open folder fd (not closed). end_marked: the folder lies on ext4.
std::vector<FolderEntry> read_entries(int fd, bool end_marked) {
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
        std::int64_t last_offset = 0;
        for (long at = 0; at < n;) {
            const auto* d = reinterpret_cast<const LinuxDirent64*>(buf + at);
            at += d->d_reclen;
            last_offset = d->d_off;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            if (auto kind = kind_of(fd, name, d->d_type))
                entries.push_back({std::string(name), *kind});
        }
        if (end_marked && last_offset == kExt4ListingEnd) break;
    }
    return entries;
}

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

// A descriptor not opened (yet): the name is opened on its own.
constexpr int kNotOpened = kNotAnswered;

}  // namespace

std::optional<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), kOpenFlags);
    if (fd < 0) return std::nullopt;
    auto entries = read_entries(fd, false);
    ::close(fd);
    return entries;
}

struct OpenFolder::Held {
    // Descriptors of listed subfolders wait to be closed in one call.
    static constexpr std::size_t kCloseBatch = 64;

    int fd = -1;
    bool on_ext4 = false;
    // openat2 can be refused (kernels before 5.6, system-call filters).
    std::atomic<bool> beneath_usable{true};
    std::mutex mutex;
    std::vector<int> to_close;
    // Rings for opening many subfolders at once, one per caller at a time.
    std::mutex rings_mutex;
    std::vector<std::unique_ptr<IoRing>> rings;
    bool rings_refused = false;

    // The subfolder name opened; same_file_system tells that no link or
    // mount point lay on the way, so that it is on the folder's own file system.
    int open_subfolder(const char* name, bool& same_file_system) {
        same_file_system = false;
        if (on_ext4 && beneath_usable.load(std::memory_order_relaxed)) {
            open_how how{};
            how.flags = kOpenFlags;
            how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS;
            int sub = static_cast<int>(::syscall(SYS_openat2, fd, name, &how, sizeof how));
            if (sub >= 0) {
                same_file_system = true;
                return sub;
            }
            if (errno == ENOSYS || errno == EPERM || errno == EINVAL || errno == E2BIG)
                beneath_usable.store(false, std::memory_order_relaxed);
            else if (errno != ELOOP && errno != EXDEV)
                return -1;  // missing, not a folder, no access: a plain open fails alike
        }
        return ::openat(fd, name, kOpenFlags);
    }

    void close_later(int sub) {
        std::vector<int> batch;
        {
            std::lock_guard lock(mutex);
            to_close.push_back(sub);
            if (to_close.size() < kCloseBatch) return;
            batch.swap(to_close);
        }
        close_descriptors(std::move(batch));
    }

    std::unique_ptr<IoRing> take_ring() {
        {
            std::lock_guard lock(rings_mutex);
            if (rings_refused) return nullptr;
            if (!rings.empty()) {
                auto ring = std::move(rings.back());
                rings.pop_back();
                return ring;
            }
        }
        auto ring = IoRing::create();
        if (!ring) refuse_rings();
        return ring;
    }

    void give_back(std::unique_ptr<IoRing> ring) {
        std::lock_guard lock(rings_mutex);
        rings.push_back(std::move(ring));
    }

    void refuse_rings() {
        std::lock_guard lock(rings_mutex);
        rings_refused = true;
    }

    // Opens the names through a ring into fds (left kNotOpened when that
    // cannot be done). On ext4 only names on the folder's own file system
    // open, as open_subfolder tells.
    void open_together(const std::vector<std::filesystem::path::string_type>& names,
                       std::vector<int>& fds) {
        if (names.size() < 2) return;  // one plain open costs no more
        auto ring = take_ring();
        if (!ring) return;
        open_how how{};
        how.flags = kOpenFlags;
        how.resolve = on_ext4 ? RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS : 0;
        auto open_one = [&](std::size_t i, io_uring_sqe& sqe) {
            sqe.opcode = IORING_OP_OPENAT2;
            sqe.fd = fd;
            sqe.addr = reinterpret_cast<std::uintptr_t>(names[i].c_str());
            sqe.len = sizeof how;
            sqe.addr2 = reinterpret_cast<std::uintptr_t>(&how);
        };
        // Opens the ring took but never answered would keep their
        // descriptors; the kernel answers opens of cached folders at once.
        if (!ring->run(names.size(), open_one, fds)) return;
        // A kernel whose rings cannot open (before 5.6) says so per entry.
        if (std::find(fds.begin(), fds.end(), -EINVAL) != fds.end())
            refuse_rings();
        else
            give_back(std::move(ring));
    }

    void close_waiting() {
        std::vector<int> batch;
        {
            std::lock_guard lock(mutex);
            batch.swap(to_close);
        }
        close_descriptors(std::move(batch));
    }
};

OpenFolder::OpenFolder(std::filesystem::path folder)
    : path_(std::move(folder)), held_(std::make_unique<Held>()) {
    held_->fd = ::open(path_.empty() ? "." : path_.c_str(), kOpenFlags);
    struct statfs fs {};
    held_->on_ext4 = held_->fd >= 0 && ::fstatfs(held_->fd, &fs) == 0 &&
                     static_cast<unsigned long>(fs.f_type) == EXT4_SUPER_MAGIC;
}

OpenFolder::~OpenFolder() {
    held_->close_waiting();
    if (held_->fd >= 0) ::close(held_->fd);
}

std::optional<std::vector<FolderEntry>> OpenFolder::list(
    const std::filesystem::path::string_type& name) const {
    if (held_->fd < 0) return std::nullopt;
    bool same_file_system = false;
    int fd = held_->open_subfolder(name.c_str(), same_file_system);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
        // Out of descriptors: those waiting to be closed go first.
        held_->close_waiting();
        fd = held_->open_subfolder(name.c_str(), same_file_system);
    }
    if (fd < 0) return std::nullopt;
    auto entries = read_entries(fd, same_file_system && held_->on_ext4);
    held_->close_later(fd);
    return entries;
}

std::vector<std::optional<std::vector<FolderEntry>>> OpenFolder::list_each(
    const std::vector<std::filesystem::path::string_type>& names) const {
    std::vector<std::optional<std::vector<FolderEntry>>> lists(names.size());
    if (held_->fd < 0) return lists;
    std::vector<int> fds(names.size(), kNotOpened);
    held_->open_together(names, fds);
    std::vector<int> opened;
    std::vector<std::size_t> alone;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int fd = fds[i];
        if (fd >= 0) {
            lists[i] = read_entries(fd, held_->on_ext4);
            opened.push_back(fd);
        } else if (fd != -ENOENT && fd != -ENOTDIR && fd != -EACCES) {
            // Not opened, a link or mount point on the way, out of
            // descriptors, refused by the ring: opened on its own.
            alone.push_back(i);
        }
    }
    close_descriptors(std::move(opened));
    for (std::size_t i : alone) lists[i] = list(names[i]);
    return lists;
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
