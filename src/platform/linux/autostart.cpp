#include "platform/autostart.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/outside_file.h"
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
        "Icon=tarn-wick\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    fs::create_directories(*folder, ec);
    if (ec) return error(error_text(ec));
    if (!write_file_atomic(file, entry)) return error("无法写入 " + file.string());
    return Ok{};
}

namespace {

// The entry's text, when it is there (an entry is a few hundred bytes).
std::optional<std::string> entry_text() {
    auto folder = autostart_folder();
    if (!folder) return std::nullopt;
    std::error_code ec;
    const fs::path file = *folder / kAutostartDesktopFile;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    auto text = read_outside_file(file, 64 * 1024);
    if (!text) return std::nullopt;
    return *text;
}

// The value of key in the entry's [Desktop Entry] group, as written.
std::optional<std::string> entry_value(std::string_view text, std::string_view key) {
    bool in_group = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(start, nl - start);
        start = nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.starts_with('[')) {
            in_group = line == "[Desktop Entry]";
            continue;
        }
        if (!in_group || !line.starts_with(key)) continue;
        std::string_view rest = line.substr(key.size());
        while (rest.starts_with(' ')) rest.remove_prefix(1);
        if (!rest.starts_with('=')) continue;
        rest.remove_prefix(1);
        while (rest.starts_with(' ')) rest.remove_prefix(1);
        return std::string(rest);
    }
    return std::nullopt;
}

bool entry_enabled(std::string_view text) {
    return entry_value(text, "Hidden") != "true" &&
           entry_value(text, "X-GNOME-Autostart-enabled") != "false";
}

// The program that an Exec value starts: its first argument, with the
// value's escapes and then the quoting undone (the reverse of
// exec_argument).
std::string exec_program(std::string_view exec) {
    std::string value;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size()) {
            const char c = exec[++i];
            value += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
        } else {
            value += exec[i];
        }
    }
    std::string program;
    if (value.starts_with('"')) {
        for (std::size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            program += value[i];
        }
    } else {
        program = value.substr(0, value.find(' '));
    }
    std::string out;
    for (std::size_t i = 0; i < program.size(); ++i) {
        out += program[i];
        if (program[i] == '%' && i + 1 < program.size() && program[i + 1] == '%') ++i;
    }
    return out;
}

}  // namespace

bool autostart_enabled() {
    auto text = entry_text();
    return text && entry_enabled(*text);
}

Status refresh_autostart(const fs::path& exe) {
    auto text = entry_text();
    if (!text || !entry_enabled(*text)) return Ok{};
    auto exec = entry_value(*text, "Exec");
    if (exec) {
        const fs::path named = exec_program(*exec);
        std::error_code ec;
        if (named == exe || fs::equivalent(named, exe, ec)) return Ok{};
    }
    return set_autostart(true, exe);
}

}  // namespace tw::platform
