#include "platform/steam_client.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string>
#include <vector>

namespace tw::platform {

namespace {

std::optional<std::string> home() {
    const char* env = std::getenv("HOME");
    if (env != nullptr && env[0] == '/') return std::string(env);
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return std::string(found->pw_dir);
    return std::nullopt;
}

std::optional<std::string> read_link(const std::string& path) {
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), n);
        if (buf.size() >= (1u << 20)) return std::nullopt;
        buf.resize(buf.size() * 2);
    }
}

}  // namespace

std::optional<RecordedSteamFolder> recorded_steam_folder() {
    auto h = home();
    if (!h) return std::nullopt;
    const std::string dot_steam = *h + "/.steam";
    const std::string link = dot_steam + "/steam";
    struct stat st {};
    if (::lstat(link.c_str(), &st) != 0) return std::nullopt;
    if (S_ISDIR(st.st_mode)) return RecordedSteamFolder{link, {}};
    if (!S_ISLNK(st.st_mode)) return std::nullopt;
    auto target = read_link(link);
    if (!target) return std::nullopt;
    // The client writes an absolute target. A relative one is relative to
    // the link's own folder, not to our working directory.
    return RecordedSteamFolder{*target, dot_steam};
}

std::string_view steam_process_name() {
    return "steam";
}

std::vector<ProcessStamp> processes_named(
    const std::function<bool(const std::filesystem::path& name)>& match) {
    std::vector<ProcessStamp> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return found;
    for (;;) {
        dirent* e = ::readdir(proc);
        if (e == nullptr) break;
        const char* p = e->d_name;
        if (*p == '\0') continue;
        while (*p >= '0' && *p <= '9') ++p;
        if (*p != '\0') continue;  // not a process
        // "PID (comm) S ppid ... starttime ...": the name, the state and the
        // start time in one read. A process that has ended but is not
        // reaped yet (Z, X) runs no more.
        const std::string stat_path = std::string("/proc/") + e->d_name + "/stat";
        int fd = ::open(stat_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;  // ended meanwhile
        char buf[512];
        ssize_t n = ::read(fd, buf, sizeof buf);
        ::close(fd);
        if (n <= 0) continue;
        const std::string_view stat(buf, static_cast<std::size_t>(n));
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string_view::npos || close == std::string_view::npos || close < open ||
            close + 2 >= stat.size())
            continue;
        const char state = stat[close + 2];
        if (state == 'Z' || state == 'X' || state == 'x') continue;
        const std::string name(stat.substr(open + 1, close - open - 1));
        if (!match(std::filesystem::path(name))) continue;
        ProcessStamp stamp;
        std::from_chars(e->d_name, p, stamp.id);
        // The start time is the 20th field after the name's closing bracket.
        std::size_t at = close + 2;
        for (int field = 1; field < 20 && at != std::string_view::npos; ++field) {
            at = stat.find(' ', at);
            if (at != std::string_view::npos) ++at;
        }
        if (at != std::string_view::npos)
            std::from_chars(stat.data() + at, stat.data() + stat.size(), stamp.started);
        found.push_back(stamp);
    }
    ::closedir(proc);
    return found;
}

}  // namespace tw::platform
