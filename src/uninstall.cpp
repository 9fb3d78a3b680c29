#include "uninstall.h"

#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "data_dir.h"
#include "platform/folders.h"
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

}  // namespace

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
    const bool installed = fs::exists(install_dir / path_from_utf8(host.installed_marker), ec);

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
    const fs::path program = path_from_utf8(host.interpreter);
    if (auto started = platform::start_detached(program, args); !started) {
        fs::remove(script, ec);
        return Error{started.error()};
    }
    return Ok{};
}

}  // namespace tw
