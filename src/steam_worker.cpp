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

using InitFn = unsigned char (*)();  // a one-byte boolean
using VoidFn = void (*)();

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

}  // namespace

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

    auto init = lookup<InitFn>(*lib, "SteamAPI_Init");
    if (init == nullptr) return error("找不到 SteamAPI_Init 导出");
    auto shutdown = lookup<VoidFn>(*lib, "SteamAPI_Shutdown");
    if (shutdown == nullptr) return error("找不到 SteamAPI_Shutdown 导出");
    auto run_callbacks = lookup<VoidFn>(*lib, "SteamAPI_RunCallbacks");
    if (run_callbacks == nullptr) return error("找不到 SteamAPI_RunCallbacks 导出");

    if (init() == 0) return error("SteamAPI_Init 失败（Steam 客户端未运行或未登录？）");

    append_debug_log("worker: AppID " + id + " SteamAPI 初始化成功");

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
