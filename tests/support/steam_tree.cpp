#include "steam_tree.h"

#include "platform/worker.h"
#include "text.h"

namespace tw::test {
namespace fs = std::filesystem;

fs::path tarn_wick_path() {
    return path_from_utf8(TW_EXE_PATH);
}
fs::path sleeper_path() {
    return path_from_utf8(TW_SLEEPER_PATH);
}

fs::path fake_steam_api_path(FakeSteamApi variant) {
    // There is no default label, so compilers can warn when a new variant is not handled. The
    // complete one leaves the switch for the return below.
    switch (variant) {
        case FakeSteamApi::no_init:
            return path_from_utf8(TW_FAKE_STEAM_API_NO_INIT_PATH);
        case FakeSteamApi::no_shutdown:
            return path_from_utf8(TW_FAKE_STEAM_API_NO_SHUTDOWN_PATH);
        case FakeSteamApi::no_run_callbacks:
            return path_from_utf8(TW_FAKE_STEAM_API_NO_RUN_CALLBACKS_PATH);
        case FakeSteamApi::flat:
            return path_from_utf8(TW_FAKE_STEAM_API_FLAT_PATH);
        case FakeSteamApi::safe_only:
            return path_from_utf8(TW_FAKE_STEAM_API_SAFE_ONLY_PATH);
        case FakeSteamApi::complete:
            break;
    }
    return path_from_utf8(TW_FAKE_STEAM_API_PATH);
}

std::string steam_api_name() {
    return std::string(platform::steam_api_file_name());
}

SteamTree::SteamTree() {
    // This overload throws on failure, so a SteamTree that exists has its common folder.
    fs::create_directories(common());
}

fs::path SteamTree::common() const {
    return root() / "steamapps" / "common";
}

fs::path SteamTree::add_library(std::string_view folder, std::string_view file_name,
                                const fs::path& source) const {
    const fs::path dir = common() / path_from_utf8(folder);
    fs::create_directories(dir);
    // add_library("Game/bin") ends up as steamapps/common/Game/bin/ plus steam_api_name(). Adding
    // to the same place again replaces the earlier copy.
    const fs::path target = dir / path_from_utf8(file_name.empty() ? steam_api_name() : file_name);
    fs::copy_file(source.empty() ? fake_steam_api_path() : source, target,
                  fs::copy_options::overwrite_existing);
    return target;
}

fs::path SteamTree::add_file(std::string_view rel, std::string_view bytes) const {
    const fs::path p = common() / path_from_utf8(rel);
    write_file(p, bytes);
    return p;
}

}  // namespace tw::test
