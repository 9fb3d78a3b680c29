#include "platform/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/io_uring.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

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

// Closes descriptors held by the caller, each run of consecutive numbers
// with one call: every number of such a run is one of ours, so nothing
// else can be closed by it.
void close_descriptors(std::vector<int> fds) {
    std::sort(fds.begin(), fds.end());
    for (std::size_t i = 0; i < fds.size();) {
        std::size_t j = i;
        while (j + 1 < fds.size() && fds[j + 1] == fds[j] + 1) ++j;
        // close_range fails as a whole (too old a kernel, a filter), never
        // part-way: the descriptors are then closed one by one.
        if (j == i ||
            ::close_range(static_cast<unsigned>(fds[i]), static_cast<unsigned>(fds[j]), 0) != 0) {
            for (std::size_t k = i; k <= j; ++k) ::close(fds[k]);
        }
        i = j + 1;
    }
}

// A descriptor not opened (yet): the name is opened on its own.
constexpr int kNotOpened = std::numeric_limits<int>::min();

// An io_uring submission and completion queue that opens many names below
// one folder with one system call, where a plain open costs one each.
class OpenRing {
  public:
    static constexpr unsigned kEntries = 64;

    // Nothing when the system refuses io_uring (too old, switched off by
    // kernel.io_uring_disabled, filtered in a sandbox).
    static std::unique_ptr<OpenRing> create() {
        io_uring_params p{};
        const int fd = static_cast<int>(::syscall(SYS_io_uring_setup, kEntries, &p));
        if (fd < 0) return nullptr;
        std::unique_ptr<OpenRing> ring(new OpenRing(fd));
        if (!ring->map(p)) return nullptr;
        return ring;
    }

    ~OpenRing() {
        if (sqes_ != MAP_FAILED) ::munmap(sqes_, sqes_size_);
        if (cq_map_ != MAP_FAILED && cq_map_ != sq_map_) ::munmap(cq_map_, cq_size_);
        if (sq_map_ != MAP_FAILED) ::munmap(sq_map_, sq_size_);
        ::close(fd_);
    }
    OpenRing(const OpenRing&) = delete;
    OpenRing& operator=(const OpenRing&) = delete;

    // Opens names[i] below dir with how into results[i]: a descriptor, or
    // minus the error. Names past what one round takes, and every name
    // after a failure of the ring itself, stay kNotOpened. False when the
    // ring cannot be used again.
    bool open_all(int dir, const std::vector<const char*>& names, const open_how& how,
                  std::vector<int>& results) {
        for (std::size_t first = 0; first < names.size(); first += sq_entries_) {
            const auto n =
                static_cast<unsigned>(std::min<std::size_t>(sq_entries_, names.size() - first));
            unsigned tail = *sq_tail_;
            for (unsigned k = 0; k < n; ++k) {
                const unsigned index = tail & sq_mask_;
                io_uring_sqe& sqe = sqes_[index];
                std::memset(&sqe, 0, sizeof sqe);
                sqe.opcode = IORING_OP_OPENAT2;
                sqe.fd = dir;
                sqe.addr = reinterpret_cast<std::uintptr_t>(names[first + k]);
                sqe.len = sizeof how;
                sqe.addr2 = reinterpret_cast<std::uintptr_t>(&how);
                sqe.user_data = first + k;
                sq_array_[index] = index;
                ++tail;
            }
            std::atomic_ref<unsigned>(*sq_tail_).store(tail, std::memory_order_release);
            if (!submit_and_reap(n, results)) return false;
        }
        return true;
    }

  private:
    explicit OpenRing(int fd) : fd_(fd) {}

    bool map(const io_uring_params& p) {
        sq_size_ = p.sq_off.array + p.sq_entries * sizeof(unsigned);
        cq_size_ = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
        const bool single = (p.features & IORING_FEAT_SINGLE_MMAP) != 0;
        if (single) sq_size_ = cq_size_ = std::max(sq_size_, cq_size_);
        sq_map_ = ::mmap(nullptr, sq_size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_,
                         IORING_OFF_SQ_RING);
        if (sq_map_ == MAP_FAILED) return false;
        cq_map_ = single ? sq_map_
                         : ::mmap(nullptr, cq_size_, PROT_READ | PROT_WRITE,
                                  MAP_SHARED | MAP_POPULATE, fd_, IORING_OFF_CQ_RING);
        if (cq_map_ == MAP_FAILED) return false;
        sqes_size_ = p.sq_entries * sizeof(io_uring_sqe);
        void* sqes = ::mmap(nullptr, sqes_size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
                            fd_, IORING_OFF_SQES);
        if (sqes == MAP_FAILED) return false;
        sqes_ = static_cast<io_uring_sqe*>(sqes);
        auto* sq = static_cast<char*>(sq_map_);
        auto* cq = static_cast<char*>(cq_map_);
        sq_tail_ = reinterpret_cast<unsigned*>(sq + p.sq_off.tail);
        sq_mask_ = *reinterpret_cast<unsigned*>(sq + p.sq_off.ring_mask);
        sq_array_ = reinterpret_cast<unsigned*>(sq + p.sq_off.array);
        sq_entries_ = p.sq_entries;
        cq_head_ = reinterpret_cast<unsigned*>(cq + p.cq_off.head);
        cq_tail_ = reinterpret_cast<unsigned*>(cq + p.cq_off.tail);
        cq_mask_ = *reinterpret_cast<unsigned*>(cq + p.cq_off.ring_mask);
        cqes_ = reinterpret_cast<io_uring_cqe*>(cq + p.cq_off.cqes);
        return true;
    }

    // Hands the n queued entries to the kernel and collects every answer.
    bool submit_and_reap(unsigned n, std::vector<int>& results) {
        unsigned to_submit = n, answered = 0, submitted = 0;
        int refusals = 0;
        while (to_submit > 0 || answered < submitted) {
            const long r = ::syscall(SYS_io_uring_enter, fd_, to_submit, 1u, IORING_ENTER_GETEVENTS,
                                     nullptr, 0);
            const bool progress = r > 0 || (r == 0 && to_submit == 0);
            if (r > 0) {
                to_submit -= static_cast<unsigned>(r);
                submitted += static_cast<unsigned>(r);
            }
            answered += reap(results);
            if (progress) continue;
            const bool passing = r == 0 || errno == EINTR || errno == EAGAIN || errno == EBUSY;
            if (!passing || ++refusals > 100) {
                // Entries the kernel has not taken must never run later: the
                // ring is given up, and the names it has not answered are
                // opened on their own. (One it took and answers only later,
                // from a worker of its own, would keep its descriptor; the
                // kernel answers opens of cached folders at once.)
                return false;
            }
        }
        return true;
    }

    unsigned reap(std::vector<int>& results) {
        unsigned head = *cq_head_;
        const unsigned tail = std::atomic_ref<unsigned>(*cq_tail_).load(std::memory_order_acquire);
        unsigned count = 0;
        for (; head != tail; ++head, ++count) {
            const io_uring_cqe& cqe = cqes_[head & cq_mask_];
            if (cqe.user_data < results.size()) results[cqe.user_data] = cqe.res;
        }
        std::atomic_ref<unsigned>(*cq_head_).store(head, std::memory_order_release);
        return count;
    }

    int fd_;
    void* sq_map_ = MAP_FAILED;
    void* cq_map_ = MAP_FAILED;
    std::size_t sq_size_ = 0, cq_size_ = 0, sqes_size_ = 0;
    io_uring_sqe* sqes_ = static_cast<io_uring_sqe*>(MAP_FAILED);
    unsigned* sq_tail_ = nullptr;
    unsigned* sq_array_ = nullptr;
    unsigned sq_mask_ = 0, sq_entries_ = 0;
    unsigned* cq_head_ = nullptr;
    unsigned* cq_tail_ = nullptr;
    unsigned cq_mask_ = 0;
    io_uring_cqe* cqes_ = nullptr;
};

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
    std::vector<std::unique_ptr<OpenRing>> rings;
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

    std::unique_ptr<OpenRing> take_ring() {
        {
            std::lock_guard lock(rings_mutex);
            if (rings_refused) return nullptr;
            if (!rings.empty()) {
                auto ring = std::move(rings.back());
                rings.pop_back();
                return ring;
            }
        }
        auto ring = OpenRing::create();
        if (!ring) refuse_rings();
        return ring;
    }

    void give_back(std::unique_ptr<OpenRing> ring) {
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
        std::vector<const char*> c_names;
        c_names.reserve(names.size());
        for (const auto& name : names) c_names.push_back(name.c_str());
        if (!ring->open_all(fd, c_names, how, fds)) return;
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
