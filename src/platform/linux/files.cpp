/*
 * Replaces a file through a temporary one beside it, and clears temporaries left by processes that
 * have ended. The writer puts its process ID into the temporary's name, and the cleanup reads it
 * back to decide whether the file may still be in use.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>
#include <system_error>

#include "platform/folders.h"
#include "platform/linux/proc_stat.h"
#include "platform/temp_file_name.h"

namespace tw::platform {

namespace {

Error errno_error(int err) {
    return error(error_text(std::error_code(err, std::generic_category())));
}

// Writes everything; the errno of the failure, or 0.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write that takes nothing could repeat forever, so it ends as an I/O error.
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Makes the rename itself durable: the folder's entry is flushed too.
void sync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool process_runs(std::uint32_t pid) {
    // 0 and IDs beyond pid_t would address process groups, not one process.
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return false;
    // Signal 0 only tests that the process exists; EPERM means it does, under another user.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
    // One that has ended but is not collected yet (a program killed a moment
    // ago) writes nothing more.
    const auto stat = ProcStat::read(std::to_string(pid));
    return !(stat && stat->ended());
}

}  // namespace

Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path folder = target.parent_path();
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target;
        temp += temp_file_suffix(static_cast<std::uint32_t>(::getpid()), counter++);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // A taken name moves on to the next counter value; another error ends the search at once.
        if (fd < 0 && errno != EEXIST) return errno_error(errno);
    }
    if (fd < 0) return errno_error(EEXIST);

    int err = write_all(fd, bytes);
    // Flushed before the rename, or a crash could leave the target name on incomplete data. The
    // first error is kept; it skips the rename and removes the temporary.
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return errno_error(err);
    }
    // The new file is already in place, so a failed folder flush does not change the result.
    sync_folder(folder);
    return Ok{};
}

std::size_t remove_abandoned_temp_files(const std::filesystem::path& target) {
    const std::string target_name = target.filename().string();
    const auto self = static_cast<std::uint32_t>(::getpid());
    std::size_t removed = 0;
    std::error_code ec;
    std::filesystem::directory_iterator it(target.parent_path(), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& entry = it->path();
        auto pid = temp_file_pid(entry.filename().native(), target_name);
        // Temporaries with this process's own ID go too, so no write to target may be running here
        // meanwhile.
        if (!pid || (*pid != self && process_runs(*pid))) continue;
        std::error_code type_ec;
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(entry, type_ec)))
            continue;
        if (::unlink(entry.c_str()) == 0) ++removed;
    }
    return removed;
}

}  // namespace tw::platform
