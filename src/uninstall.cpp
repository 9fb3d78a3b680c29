#include "uninstall.h"

#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "data_dir.h"
#include "messages.h"
#include "platform/folder_listing.h"
#include "platform/folders.h"
#include "platform/outside_file.h"
#include "platform/process.h"
#include "platform/self.h"
#include "platform/uninstall_host.h"
#include "state.h"
#include "text.h"

namespace tw {

namespace {

namespace fs = std::filesystem;

// The script of this platform, generated from src/uninstall.ps1 or
// src/uninstall.sh at build time.
constexpr unsigned char kScript[] = {
#include "uninstall_script.inc"
};

constexpr std::string_view kPackage = "tarn-wick";

// The same file: both paths resolve to one (links followed).
bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

// True when the list text names a path that leads to exe.
bool list_names(std::string_view list, const fs::path& exe) {
    const fs::path exe_name = exe.filename();
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t nl = list.find('\n', start);
        std::string_view line =
            list.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        start = nl == std::string_view::npos ? list.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() != '/') continue;
        const fs::path listed = path_from_utf8(line);
        // Only a path of the same file name can be the program (a link of
        // another name to it would be, but dpkg lists the file itself).
        if (listed.filename() == exe_name && same_file(listed, exe)) return true;
    }
    return false;
}

}  // namespace

std::optional<PackageInstall> package_install_of(const fs::path& exe,
                                                 const fs::path& package_lists) {
    if (exe.empty() || package_lists.empty()) return std::nullopt;
    // dpkg names the list "<package>.list", or "<package>:<arch>.list" for
    // a package that may be installed for several architectures at once.
    std::vector<fs::path> lists{package_lists / (std::string(kPackage) + ".list")};
    const std::string multiarch = std::string(kPackage) + ":";
    for (const auto& e :
         platform::list_folder(package_lists).value_or(std::vector<platform::FolderEntry>{})) {
        auto name = platform::file_name_text(e.name);
        if (e.kind == platform::EntryKind::file && name && name->starts_with(multiarch) &&
            name->ends_with(".list"))
            lists.push_back(package_lists / e.name);
    }
    constexpr std::uint64_t kLimit = 4 << 20;  // the package lists a few dozen files
    for (const auto& list : lists) {
        auto text = platform::read_outside_file(list, kLimit);
        if (text && list_names(*text, exe))
            return PackageInstall{std::string(kPackage),
                                  "sudo apt remove " + std::string(kPackage)};
    }
    return std::nullopt;
}

std::optional<PackageInstall> package_install() {
    return package_install_of(platform::current_exe(),
                              path_from_utf8(platform::uninstall_script_host().package_lists));
}

std::string package_install_note(const PackageInstall& install) {
    return tr(Msg::log_package_install,
              {{"package", install.package}, {"command", install.remove_command}});
}

std::string_view uninstall_script() {
    return {reinterpret_cast<const char*>(kScript), sizeof kScript};
}

std::string uninstall_script_file_bytes() {
    return std::string(platform::uninstall_script_host().file_prefix) +
           std::string(uninstall_script());
}

std::string_view installed_marker() {
    return platform::uninstall_script_host().installed_marker;
}

Status launch_uninstall() {
    return launch_uninstall_with(path_from_utf8(platform::uninstall_script_host().package_lists));
}

Status launch_uninstall_with(const fs::path& package_lists) {
    const platform::UninstallScriptHost& host = platform::uninstall_script_host();
    auto temp = platform::user_temp_folder();
    if (!temp) return error(std::make_error_code(std::errc::no_such_file_or_directory).message());
    const fs::path script = *temp / ("tarn-wick-uninstall-" + std::to_string(now_ms()) +
                                     std::string(host.file_extension));
    if (auto written = platform::write_whole_file(script, uninstall_script_file_bytes());
        !written) {
        return Error{written.error()};
    }

    const fs::path exe = platform::current_exe();
    if (exe.empty()) {
        std::string why = platform::last_error_text();
        std::error_code ec;
        fs::remove(script, ec);
        return error(why);
    }
    const fs::path install_dir = exe.has_parent_path() ? exe.parent_path() : exe;
    std::error_code ec;
    // A package's files are the package manager's to remove: the script
    // leaves them and says how.
    const auto package = package_install_of(exe, package_lists);
    const bool installed =
        !package && fs::exists(install_dir / path_from_utf8(host.installed_marker), ec);

    // A data folder that fell back to the working directory (".") is not
    // handed to the script: it would delete whatever lies there.
    const fs::path data = data_dir();
    const std::string data_text = data.is_absolute() ? path_to_utf8(data) : std::string();

    const std::string script_args[] = {
        path_to_utf8(script),
        "-AppPid",
        std::to_string(platform::current_pid()),
        "-AppData",
        data_text,
        "-InstallDir",
        path_to_utf8(install_dir),
        "-ExePath",
        path_to_utf8(exe),
        "-IsInstalled",
        installed ? "1" : "0",
    };
    std::vector<std::string> args(host.interpreter_options.begin(), host.interpreter_options.end());
    args.insert(args.end(), std::begin(script_args), std::end(script_args));
    if (package) {
        args.insert(args.end(),
                    {"-Package", package->package, "-RemoveCommand", package->remove_command});
    }
    if (auto started = platform::start_detached(host.interpreter, args); !started) {
        fs::remove(script, ec);
        return Error{started.error()};
    }
    return Ok{};
}

}  // namespace tw
