#include "platform/outside_file.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "platform/linux/batch_io.h"

namespace tw::platform {

namespace {

std::string errno_text(int err) {
    return std::system_category().message(err);
}

// O_NONBLOCK: opening a FIFO returns at once instead of waiting for a
// writer; it changes nothing for a regular file.
constexpr int kFileFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Why a file of this type and size is not read (an errno value), or 0.
int refusal(mode_t mode, std::uint64_t size, std::uint64_t max_bytes) {
    if (!S_ISREG(mode)) return S_ISDIR(mode) ? EISDIR : EINVAL;
    return size > max_bytes ? EFBIG : 0;
}

}  // namespace

struct OutsideFile::Handle {
    int fd = -1;
    ~Handle() {
        if (fd >= 0) ::close(fd);
    }
};

OutsideFile::OutsideFile(std::unique_ptr<Handle> handle, std::uint64_t size)
    : handle_(std::move(handle)), size_(size) {}
OutsideFile::OutsideFile(OutsideFile&&) noexcept = default;
OutsideFile& OutsideFile::operator=(OutsideFile&&) noexcept = default;
OutsideFile::~OutsideFile() = default;

Result<OutsideFile> OutsideFile::open(const std::filesystem::path& file, std::uint64_t max_bytes) {
    auto handle = std::make_unique<Handle>();
    handle->fd = ::open(file.c_str(), kFileFlags);
    if (handle->fd < 0) return error(errno_text(errno));
    struct stat st {};
    if (::fstat(handle->fd, &st) != 0) return error(errno_text(errno));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (int why = refusal(st.st_mode, size, max_bytes)) return error(errno_text(why));
    OutsideFile opened(std::move(handle), size);
    opened.modified_ = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000u +
                       static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
    return opened;
}

std::size_t OutsideFile::read_at(std::uint64_t offset, char* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t got = ::pread(handle_->fd, out + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

Result<std::string> read_outside_file(const std::filesystem::path& file, std::uint64_t max_bytes) {
    auto opened = OutsideFile::open(file, max_bytes);
    if (!opened) return error(opened.error());
    std::string bytes(static_cast<std::size_t>(opened->size()), '\0');
    // A file that shrank since it was opened is not read as a whole.
    if (opened->read_at(0, bytes.data(), bytes.size()) != bytes.size())
        return error(errno_text(EIO));
    return bytes;
}

namespace {

using Names = std::vector<std::filesystem::path::string_type>;
using Files = std::vector<Result<std::string>>;

// Files read at once through a ring: at most this many descriptors are
// open at a time.
constexpr std::size_t kBatch = IoRing::kEntries;

// One read of the ring takes at most this many bytes; a larger file is
// read alone.
constexpr std::uint64_t kRingReadMax = 1u << 30;

// What the kernel may write into while a batch runs. If the ring fails
// with operations under way, they may still write into it later: it is
// then never freed.
struct BatchMemory {
    std::vector<int> fds, read_results;
    std::vector<std::size_t> reading;  // indices into fds
    std::vector<std::string> bytes;
};

// Reads names[first, first + n) below the open folder dir into files, in
// three steps for the whole batch (open and read through the ring, the
// status in between by descriptor), and marks those answered; the others
// are left to a read of their own. False when the ring cannot be used
// again.
bool read_batch(IoRing& ring, int dir, const Names& names, std::size_t first, std::size_t n,
                std::uint64_t max_bytes, Files& files, std::vector<bool>& answered) {
    auto m = std::make_unique<BatchMemory>();
    m->fds.assign(n, kNotAnswered);
    open_how how{};
    how.flags = kFileFlags;
    bool usable = ring.run(
        n,
        [&](std::size_t i, io_uring_sqe& sqe) {
            sqe.opcode = IORING_OP_OPENAT2;
            sqe.fd = dir;
            sqe.addr = reinterpret_cast<std::uintptr_t>(names[first + i].c_str());
            sqe.len = sizeof how;
            sqe.addr2 = reinterpret_cast<std::uintptr_t>(&how);
        },
        m->fds);
    // The type and size by descriptor, here rather than through the ring:
    // the ring hands every status request to a worker thread of its own,
    // which costs more than the call it saves. A file whose status cannot
    // be had is read alone.
    if (usable) {
        for (std::size_t i = 0; i < n; ++i) {
            struct stat st {};
            if (m->fds[i] < 0 || ::fstat(m->fds[i], &st) != 0) continue;
            const auto size = static_cast<std::uint64_t>(st.st_size);
            if (int why = refusal(st.st_mode, size, max_bytes)) {
                files[first + i] = error(errno_text(why));
                answered[first + i] = true;
            } else if (size == 0) {
                files[first + i] = std::string();
                answered[first + i] = true;
            } else if (size <= kRingReadMax) {
                m->reading.push_back(i);
                m->bytes.emplace_back(static_cast<std::size_t>(size), '\0');
            }
        }
        m->read_results.assign(m->reading.size(), kNotAnswered);
        usable = ring.run(
            m->reading.size(),
            [&](std::size_t k, io_uring_sqe& sqe) {
                sqe.opcode = IORING_OP_READ;
                sqe.fd = m->fds[m->reading[k]];
                sqe.addr = reinterpret_cast<std::uintptr_t>(m->bytes[k].data());
                sqe.len = static_cast<std::uint32_t>(m->bytes[k].size());
                sqe.off = 0;
            },
            m->read_results);
        // A short read (the file shrank, or the read would have waited) is
        // done again alone, which tells the two apart.
        for (std::size_t k = 0; k < m->reading.size(); ++k) {
            if (m->read_results[k] < 0 ||
                static_cast<std::size_t>(m->read_results[k]) != m->bytes[k].size())
                continue;
            files[first + m->reading[k]] = std::move(m->bytes[k]);
            answered[first + m->reading[k]] = true;
        }
    }
    std::vector<int> opened;
    for (std::size_t i = 0; i < n; ++i) {
        if (m->fds[i] >= 0) opened.push_back(m->fds[i]);
    }
    close_descriptors(std::move(opened));
    if (!usable) (void)m.release();  // see BatchMemory
    return usable;
}

}  // namespace

Files read_outside_files(const std::filesystem::path& folder, const Names& names,
                         std::uint64_t max_bytes) {
    Files files(names.size(), Result<std::string>(error(std::string())));
    std::vector<bool> answered(names.size(), false);
    // One file costs no more alone; a ring is only worth setting up for more.
    const int dir = names.size() < 2 ? -1
                                     : ::open(folder.empty() ? "." : folder.c_str(),
                                              O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (dir >= 0) {
        if (auto ring = IoRing::create()) {
            for (std::size_t first = 0; first < names.size(); first += kBatch) {
                const std::size_t n = std::min(kBatch, names.size() - first);
                if (!read_batch(*ring, dir, names, first, n, max_bytes, files, answered)) break;
            }
        }
        ::close(dir);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!answered[i]) files[i] = read_outside_file(folder / names[i], max_bytes);
    }
    return files;
}

}  // namespace tw::platform
