/*
 * Finds the user's folders from environment variables with fallbacks, prepares a scratch folder of
 * mode 0700, and holds plain file writers. The data and scratch folders both fall back on the home
 * lookup, which itself falls back on the password database.
 */
#include "platform/folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace tw::platform {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_env(const char* name) {
    const char* v = std::getenv(name);
    // An empty or relative value counts as unset, so callers move on to their next choice.
    if (v == nullptr || v[0] != '/') return std::nullopt;
    return fs::path(v);
}

std::string errno_text(int err) {
    return std::error_code(err, std::generic_category()).message();
}

// A folder that exists, is a folder (links followed) and belongs to this user.
bool owned_folder(const fs::path& dir) {
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Creates dir and its missing ancestors with mode 0700 (the ancestors that
// already exist are left as they are).
int make_private_dirs(const fs::path& dir) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return 0;
    // The root is its own parent, which ends the recursion; for /a/b, /a is made before b.
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        if (int err = make_private_dirs(dir.parent_path())) return err;
    }
    // EEXIST can mean that another process was faster, or that a non-folder has the name; the
    // caller's owned_folder check refuses the latter.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    return 0;
}

}  // namespace

std::optional<fs::path> home_folder() {
    if (auto home = absolute_env("HOME")) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit; 16384 bytes are used then.
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    // A user without an entry gives 0 with found left null, so both are tested.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return fs::path(found->pw_dir);
    }
    return std::nullopt;
}

std::optional<fs::path> user_data_folder() {
    if (auto xdg = absolute_env("XDG_DATA_HOME")) return xdg;
    if (auto home = home_folder()) return *home / ".local" / "share";
    return std::nullopt;
}

// Not the shared /tmp: there another local user could plant the library
// that a worker loads.
Result<fs::path> private_scratch_folder(std::string_view name) {
    fs::path base;
    // A runtime folder that is missing or belongs to someone else is passed over, not reported.
    if (auto run = absolute_env("XDG_RUNTIME_DIR"); run && owned_folder(*run)) {
        base = *run;
    } else if (auto cache = absolute_env("XDG_CACHE_HOME")) {
        base = *cache;
    } else if (auto home = home_folder()) {
        base = *home / ".cache";
    } else {
        return error(errno_text(ENOENT));
    }
    if (int err = make_private_dirs(base)) return error(errno_text(err));
    if (!owned_folder(base)) return error(base.string() + " 不属于当前用户，拒绝使用");

    fs::path dir = base / fs::path(std::string(name));
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return error(errno_text(errno));
    struct stat st {};
    // lstat, not stat: a link under this name is refused instead of followed elsewhere.
    if (::lstat(dir.c_str(), &st) != 0) return error(errno_text(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return error(dir.string() + " 不属于当前用户，拒绝使用");
    }
    // An existing folder may be open to others: 0755 & 077 is 055, so its mode becomes 0700.
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return error(errno_text(errno));
    return dir;
}

// Truncates the file in place, so a failure can leave it empty or cut short.
Status write_whole_file(const fs::path& file, std::string_view bytes) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return error(errno_text(errno));
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int err = n < 0 ? errno : EIO;
            ::close(fd);
            return error(errno_text(err));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(fd) != 0) return error(errno_text(errno));
    return Ok{};
}

bool append_to_file(const fs::path& file, std::string_view bytes) {
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ssize_t n;
    do {
        n = ::write(fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    // A short write is not continued and gives false, though part of the bytes may be in the file.
    return n == static_cast<ssize_t>(bytes.size());
}

std::string error_text(const std::error_code& ec) {
    std::string text = ec.message();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

}  // namespace tw::platform
