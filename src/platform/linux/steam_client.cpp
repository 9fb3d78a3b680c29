#include "platform/steam_client.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/proc_stat.h"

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

// Where clients install themselves below the home folder, in the order they
// are looked for when ~/.steam/steam does not say; the sandboxed ones last.
struct ClientFolder {
    std::string_view below_home;
    std::string_view sandbox;
    std::string_view sandbox_home;  // the sandbox's own folder below the home
};
constexpr ClientFolder kClientFolders[] = {
    {"/.local/share/Steam", "", ""},
    {"/.var/app/com.valvesoftware.Steam/.local/share/Steam", "Flatpak",
     "/.var/app/com.valvesoftware.Steam"},
    {"/snap/steam/common/.local/share/Steam", "Snap", "/snap/steam"},
};

// The sandbox of a client folder by where it lies (the link may lead into one).
std::string_view sandbox_of(const std::string& home, std::string_view folder) {
    for (const auto& c : kClientFolders) {
        if (c.sandbox.empty()) continue;
        const std::string root = home + std::string(c.sandbox_home);
        if (folder.starts_with(root) &&
            (folder.size() == root.size() || folder[root.size()] == '/'))
            return c.sandbox;
    }
    return {};
}

std::optional<RecordedSteamFolder> installed_client_folder(const std::string& home) {
    for (const auto& c : kClientFolders) {
        const std::string folder = home + std::string(c.below_home);
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return RecordedSteamFolder{folder, {}, c.sandbox};
    }
    return std::nullopt;
}

// The whole file, or nothing when it can't be read or is larger than limit.
std::optional<std::string> read_small_file(const std::string& path, std::size_t limit) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return std::nullopt;
    std::string text;
    char buf[4096];
    bool ok = true;
    for (;;) {
        std::size_t n = std::fread(buf, 1, sizeof buf, f);
        text.append(buf, n);
        if (text.size() > limit) {
            ok = false;
            break;
        }
        if (n < sizeof buf) {
            ok = !std::ferror(f);
            break;
        }
    }
    std::fclose(f);
    if (!ok) return std::nullopt;
    return text;
}

}  // namespace

std::optional<RecordedSteamFolder> recorded_steam_folder() {
    auto h = home();
    if (!h) return std::nullopt;
    const std::string dot_steam = *h + "/.steam";
    const std::string link = dot_steam + "/steam";
    struct stat st {};
    if (::lstat(link.c_str(), &st) != 0) return installed_client_folder(*h);
    if (S_ISDIR(st.st_mode)) return RecordedSteamFolder{link, {}, {}};
    if (!S_ISLNK(st.st_mode)) return installed_client_folder(*h);
    auto target = read_link(link);
    if (!target) return std::nullopt;
    // The client writes an absolute target. A relative one is relative to
    // the link's own folder, not to our working directory.
    return RecordedSteamFolder{*target, dot_steam, sandbox_of(*h, *target)};
}

RecordedSteamSession recorded_steam_session() {
    RecordedSteamSession session;
    auto h = home();
    if (!h) return session;
    // The client's registry file is a few kilobytes.
    session.registry_text = read_small_file(*h + "/.steam/registry.vdf", 4u << 20);
    if (auto text = read_small_file(*h + "/.steam/steam.pid", 64)) {
        // Decimal digits, then at most white space (the client ends it with a line feed).
        const char* begin = text->data();
        const char* end = begin + text->size();
        std::uint64_t pid = 0;
        auto [rest, ec] = std::from_chars(begin, end, pid);
        bool blank_tail = true;
        for (const char* c = rest; c != end; ++c)
            if (*c != ' ' && *c != '\n' && *c != '\r' && *c != '\t') blank_tail = false;
        if (ec == std::errc() && rest != begin && blank_tail && pid > 0) session.pid = pid;
    }
    return session;
}

bool session_process_runs(std::uint64_t pid) {
    if (pid == 0) return false;
    const auto stat = ProcStat::read(std::to_string(pid));
    return stat && !stat->ended();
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
        // The name, the state and the start time in one read.
        const auto stat = ProcStat::read(std::string_view(e->d_name, p - e->d_name));
        if (!stat || stat->ended()) continue;  // gone meanwhile, or not reaped yet
        if (!match(std::filesystem::path(std::string(stat->name())))) continue;
        ProcessStamp stamp;
        std::from_chars(e->d_name, p, stamp.id);
        const std::string_view started = stat->field(22);
        std::from_chars(started.data(), started.data() + started.size(), stamp.started);
        found.push_back(stamp);
    }
    ::closedir(proc);
    return found;
}

}  // namespace tw::platform
