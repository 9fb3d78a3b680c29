// The idle worker: one process per idled AppID that keeps the Steamworks
// library initialised under that AppID until the main process ends, and the
// search for a Steamworks library inside the Steam installation.
#include "steam_worker.h"

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "data_dir.h"
#include "library.h"
#include "platform/folder_listing.h"
#include "platform/folders.h"
#include "platform/outside_file.h"
#include "platform/self.h"
#include "platform/worker.h"
#include "text.h"

namespace tw {
namespace fs = std::filesystem;

namespace {

// The library's calling convention (S_CALLTYPE of the Steamworks headers):
// __cdecl on Windows, the platform's only one elsewhere.
#ifdef _WIN32
#define TW_STEAM_CALL __cdecl
#else
#define TW_STEAM_CALL
#endif

constexpr std::size_t kInitMessageSize = 1024;  // SteamErrMsg
// ESteamAPIInitResult SteamAPI_InitFlat(SteamErrMsg*): 0 is success.
using InitFlatFn = int(TW_STEAM_CALL*)(char (*)[kInitMessageSize]);
using InitFn = unsigned char(TW_STEAM_CALL*)();  // a one-byte boolean
using VoidFn = void(TW_STEAM_CALL*)();

constexpr std::string_view kInitFailed = "SteamAPI_Init 失败（Steam 客户端未运行或未登录？）";
constexpr std::string_view kReadyPrefix = "idle worker ready: ";
// Long enough for a message that names a file in a deep home folder.
constexpr std::size_t kMaxMessageBytes = 400;

// The first line of text that holds more than white space, trimmed.
std::string_view first_line(std::string_view text) {
    constexpr std::string_view blanks = " \t\v\f";
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        const std::size_t b = line.find_first_not_of(blanks);
        if (b != std::string_view::npos) {
            line.remove_prefix(b);
            return line.substr(0, line.find_last_not_of(blanks) + 1);
        }
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return {};
}

// Valid UTF-8 text cut to at most max bytes on a code point boundary, with
// "…" where it was cut.
std::string bounded(std::string text, std::size_t max) {
    if (text.size() <= max) return text;
    std::size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text + "…";
}

std::string_view init_result_text(int code) {
    switch (code) {
        case 1:
            return "初始化失败";
        case 2:
            return "找不到正在运行的 Steam 客户端";
        case 3:
            return "Steam 客户端版本与 Steamworks 库不符";
        default:
            return {};
    }
}

// How the library is initialised: the first export of SteamAPI_InitFlat,
// SteamAPI_Init and SteamAPI_InitSafe that it has. Current libraries no
// longer export SteamAPI_Init (their headers make it an inline function).
struct Initialiser {
    const char* name = nullptr;
    InitFlatFn flat = nullptr;
    InitFn boolean = nullptr;

    static std::optional<Initialiser> find(platform::Library lib);
    // Success, or the error text of the failure.
    Status call() const;
};

const std::string kLibName(platform::steam_api_file_name());

// True when the metadata of p can be read (links followed).
bool metadata_readable(const fs::path& p) {
    std::error_code ec;
    auto st = fs::status(p, ec);
    return !ec && fs::exists(st);
}

fs::path part_name(const fs::path& to) {
    fs::path part = to;
    part += ".part-" + std::to_string(platform::current_pid());
    return part;
}

// Copies the library next to its final name first and renames it into
// place, so that a copy cut short (disk full, killed) is never taken for a
// good one by a later start, and two workers of one AppID never see half a
// file. The source is read as an outside file: a FIFO or device in its
// place fails the copy instead of blocking or filling the memory.
Status copy_library(const fs::path& from, const fs::path& to) {
    constexpr std::uint64_t kLimit = 256 << 20;  // real libraries hold well under 1 MB
    auto fail = [&](const std::string& why) -> Status {
        std::error_code ignored;
        fs::remove(part_name(to), ignored);
        if (metadata_readable(to)) return Ok{};  // another worker of this AppID was faster
        return error("复制 " + kLibName + " 失败: " + why);
    };
    auto bytes = platform::read_outside_file(from, kLimit);
    if (!bytes) return fail(bytes.error());
    if (auto st = platform::write_whole_file(part_name(to), *bytes); !st) return fail(st.error());
    std::error_code ec;
    fs::rename(part_name(to), to, ec);
    if (ec) return fail(platform::error_text(ec));
    return Ok{};
}

template <class Fn>
Fn lookup(platform::Library lib, const char* name) {
    return reinterpret_cast<Fn>(platform::find_export(lib, name));
}

std::optional<Initialiser> Initialiser::find(platform::Library lib) {
    if (auto flat = lookup<InitFlatFn>(lib, "SteamAPI_InitFlat"))
        return Initialiser{"SteamAPI_InitFlat", flat, nullptr};
    for (const char* name : {"SteamAPI_Init", "SteamAPI_InitSafe"}) {
        if (auto boolean = lookup<InitFn>(lib, name)) return Initialiser{name, nullptr, boolean};
    }
    return std::nullopt;
}

Status Initialiser::call() const {
    if (flat != nullptr) {
        char message[kInitMessageSize] = {};
        const int code = flat(&message);
        if (code == 0) return Ok{};
        return error(init_flat_failure(code, std::string_view(message, sizeof message)));
    }
    if (boolean() != 0) return Ok{};
    if (std::string_view(name) == "SteamAPI_Init") return error(std::string(kInitFailed));
    return error(std::string(kInitFailed) + ": " + name + " 返回 false");
}

}  // namespace

std::string init_flat_failure(int code, std::string_view buffer) {
    buffer = buffer.substr(0, buffer.find('\0'));
    std::string message = bounded(utf8_lenient(first_line(buffer)), kMaxMessageBytes);
    if (message.empty()) {
        message = "SteamAPI_InitFlat 返回 " + std::to_string(code);
        if (auto what = init_result_text(code); !what.empty())
            message += "（" + std::string(what) + "）";
    }
    return std::string(kInitFailed) + ": " + message;
}

bool is_init_failure(std::string_view worker_error) {
    return worker_error.starts_with(kInitFailed);
}

std::string worker_ready_line(std::string_view entry_point) {
    return std::string(kReadyPrefix) + std::string(entry_point) + "\n";
}

std::optional<std::string> worker_ready_entry(std::string_view line) {
    if (!line.starts_with(kReadyPrefix)) return std::nullopt;
    line.remove_prefix(kReadyPrefix.size());
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) return std::nullopt;
    return std::string(line);
}

Status run_worker(std::uint32_t appid, const std::string& /*steam_folder: not used*/,
                  const std::string& library_path, std::uint32_t parent_pid) {
    const std::string id = std::to_string(appid);

    auto folder = platform::private_scratch_folder("TarnWick_worker_" + id);
    if (!folder) return error(folder.error());

    if (auto st = platform::write_whole_file(*folder / "steam_appid.txt", id); !st) {
        return error("写 steam_appid.txt 失败: " + st.error());
    }

    const fs::path copy = *folder / kLibName;
    if (!metadata_readable(copy)) {
        if (auto st = copy_library(path_from_utf8(library_path), copy); !st) return st;
    }

    std::error_code ec;
    fs::current_path(*folder, ec);
    if (ec) return error(platform::error_text(ec));

    auto lib = platform::load_library(copy);
    if (!lib) return error("加载 " + kLibName + " 失败: " + lib.error());

    auto init = Initialiser::find(*lib);
    if (!init) return error("找不到 SteamAPI_Init 导出");
    auto shutdown = lookup<VoidFn>(*lib, "SteamAPI_Shutdown");
    if (shutdown == nullptr) return error("找不到 SteamAPI_Shutdown 导出");
    auto run_callbacks = lookup<VoidFn>(*lib, "SteamAPI_RunCallbacks");
    if (run_callbacks == nullptr) return error("找不到 SteamAPI_RunCallbacks 导出");

    if (auto st = init->call(); !st) return st;

    append_debug_log("worker: AppID " + id + " SteamAPI 初始化成功（" + init->name + "）");
    // The engine reads this from the standard error pipe for its run log.
    platform::write_stderr(worker_ready_line(init->name));

    // The wait on the parent is both the pause between pumps and the watch.
    if (auto parent = platform::ParentWatch::open(parent_pid)) {
        do {
            run_callbacks();
        } while (!parent->wait_for_end(1000));
        parent.reset();
        shutdown();
        return Ok{};
    }
    // The parent is already gone or can't be watched: pump until terminated.
    for (;;) {
        run_callbacks();
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

namespace {
constexpr unsigned kMaxDepth = 5;
}  // namespace

// The shallowest depth at which each real folder has been listed.
struct SteamApiSearch::Seen {
    std::unordered_map<platform::FolderId, unsigned, platform::FolderIdHash> shallowest;
};

SteamApiSearch::SteamApiSearch() : seen_(std::make_unique<Seen>()) {}
SteamApiSearch::~SteamApiSearch() = default;

std::optional<fs::path> SteamApiSearch::run(const fs::path& steam_folder) {
    // The Steam folder's own games first. A Steam folder without games
    // does not end the search: they may all live in other library folders.
    const std::vector<fs::path> libraries = library_folders(steam_folder);
    for (const auto& library : libraries) {
        if (auto hit = in_common(library / "steamapps" / "common")) return hit;
    }
    return std::nullopt;
}

std::optional<fs::path> SteamApiSearch::below(const fs::path& root) {
    return walk(root, 0);
}

std::optional<fs::path> SteamApiSearch::in_common(const fs::path& common) {
    if (!metadata_readable(common)) return std::nullopt;
    for (auto rel : platform::steam_api_known_locations()) {
        fs::path p = common / path_from_utf8(rel);
        if (metadata_readable(p)) return p;
    }
    return walk(common, 0);
}

// The depth-first search below one folder. Links are followed, but a real
// folder is listed again only when a shorter way leads to it than before
// (so a library the depth rule allows is never missed), and never while it
// is being searched further up: links to "." or to an ancestor cost one
// look each instead of a listing per way round.
std::optional<fs::path> SteamApiSearch::walk(const fs::path& folder, unsigned depth) {
    if (depth > kMaxDepth) return std::nullopt;
    auto id = platform::folder_id(folder);
    if (!id) return std::nullopt;
    auto [seen, first] = seen_->shallowest.try_emplace(*id, depth);
    if (!first) {
        if (seen->second <= depth) return std::nullopt;
        seen->second = depth;
    }
    auto entries = platform::list_folder(folder);
    if (!entries) return std::nullopt;
    listed_.push_back(folder);

    // The folder's own files first, in listing order, names compared
    // exactly; then the subfolders, depth first.
    static const fs::path::string_type wanted = fs::path(kLibName).native();
    for (const auto& e : *entries) {
        if (e.kind != platform::EntryKind::file || e.name != wanted) continue;
        fs::path p = folder / e.name;
        if (platform::is_loadable_library(p)) return p;
    }
    for (const auto& e : *entries) {
        if (e.kind != platform::EntryKind::folder) continue;
        if (auto hit = walk(folder / e.name, depth + 1)) return hit;
    }
    return std::nullopt;
}

std::optional<fs::path> find_steam_api_dll(const fs::path& steam_folder) {
    return SteamApiSearch().run(steam_folder);
}

std::optional<fs::path> find_steam_api_below(const fs::path& root) {
    return SteamApiSearch().below(root);
}

}  // namespace tw
