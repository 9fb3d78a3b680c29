#include "platform/outside_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tw::platform {

namespace {

std::string errno_text(int err) {
    return std::system_category().message(err);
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
    // O_NONBLOCK: opening a FIFO returns at once instead of waiting for a
    // writer; it changes nothing for a regular file.
    auto handle = std::make_unique<Handle>();
    handle->fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle->fd < 0) return error(errno_text(errno));
    struct stat st {};
    if (::fstat(handle->fd, &st) != 0) return error(errno_text(errno));
    if (!S_ISREG(st.st_mode)) return error(errno_text(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > max_bytes) return error(errno_text(EFBIG));
    return OutsideFile(std::move(handle), size);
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

}  // namespace tw::platform
