#include "platform/autostart.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "platform/folders.h"
#include "text.h"

namespace tw::platform {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> autostart_folder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return fs::path(config) / "autostart";
    if (auto home = home_folder()) return *home / ".config" / "autostart";
    return std::nullopt;
}

// The program's path as one quoted argument of an Exec key: inside the
// quotes ", `, $ and \ take a backslash; then the key's value escapes each
// backslash once more, and % is doubled (field codes).
Result<std::string> exec_argument(const fs::path& exe) {
    const std::string& bytes = exe.native();
    // The entry is read by the session at the next login: a relative path
    // or one below /proc (such as /proc/self/exe) would name another program.
    if (!exe.is_absolute() || bytes.starts_with("/proc/")) {
        return error("程序路径 \"" + utf8_lenient(bytes) +
                     "\" 不是程序文件的位置，无法写入自启动项");
    }
    if (!is_valid_utf8(bytes)) return error("程序路径不是 UTF-8 文本，无法写入自启动项");
    std::string out = "\"";
    for (char c : bytes) {
        if (c == '\n' || c == '\r' || c == '\t' || c == '\0') {
            return error("程序路径含有控制字符，无法写入自启动项");
        }
        if (c == '"' || c == '`' || c == '$') {
            out += "\\\\";  // a backslash in the value
            out += c;
        } else if (c == '\\') {
            out += "\\\\\\\\";  // an escaped backslash in the value
        } else if (c == '%') {
            out += "%%";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

Status set_autostart(bool enabled, const fs::path& exe) {
    auto folder = autostart_folder();
    if (!folder) return error("找不到用户的配置文件夹");
    const fs::path file = *folder / kAutostartDesktopFile;
    std::error_code ec;
    if (!enabled) {
        fs::remove(file, ec);
        if (ec) return error(error_text(ec));
        return Ok{};
    }
    auto argument = exec_argument(exe);
    if (!argument) return error(argument.error());
    const std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Tarn Wick\n"
        "Comment=借用本地 Steam 客户端挂时长\n"
        "Exec=" +
        *argument +
        " --hidden\n"
        "Icon=com.tarnwick.app\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    fs::create_directories(*folder, ec);
    if (ec) return error(error_text(ec));
    if (!write_file_atomic(file, entry)) return error("无法写入 " + file.string());
    return Ok{};
}

bool autostart_enabled() {
    auto folder = autostart_folder();
    std::error_code ec;
    return folder && fs::is_regular_file(*folder / kAutostartDesktopFile, ec);
}

}  // namespace tw::platform
