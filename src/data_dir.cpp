#include "data_dir.h"

#include <charconv>
#include <chrono>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "text.h"

namespace tw {
namespace fs = std::filesystem;

fs::path data_dir() {
    if (auto data = platform::user_data_folder()) return *data / "Tarn Wick";
    if (auto home = platform::home_folder()) return *home / ".tarn-wick";
    return fs::path(".");
}

std::string debug_log_line(std::chrono::system_clock::time_point now, std::string_view message) {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    if (secs < 0) secs = 0;
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, secs).ptr;
    std::string line;
    line.reserve(message.size() + static_cast<std::size_t>(end - digits) + 4);
    line.push_back('[');
    line.append(digits, end);
    line.append("] ", 2);
    line.append(message);
    line.push_back('\n');
    return line;
}

void append_debug_log(std::string_view message) {
    const fs::path dir = data_dir();
    std::error_code ec;
    fs::create_directories(dir, ec);
    // One write call per line: lines of the application and of the workers
    // never interleave.
    platform::append_to_file(dir / "debug.log",
                             debug_log_line(std::chrono::system_clock::now(), message));
}

Result<std::string> clear_login_data() {
    return clear_data_folder(data_dir());
}

Result<std::string> clear_data_folder(const fs::path& dir) {
    std::error_code ec;
    if (dir == fs::path(".")) {
        // The data folder is the current directory itself: remove only this
        // program's files, never the rest of what lies there.
        for (const char* name : {"config.json", "config.json.broken", "settings.json",
                                 "settings.json.broken", "debug.log"}) {
            fs::remove(dir / name, ec);
            if (ec) return error(platform::error_text(ec));
        }
        // Temporary files of saves cut short, which no running process writes.
        for (const char* name : {"config.json", "settings.json"})
            platform::remove_abandoned_temp_files(dir / name);
        return path_to_utf8(dir);
    }
    auto st = fs::symlink_status(dir, ec);
    if (!ec && fs::exists(st)) {
        fs::remove_all(dir, ec);
        if (ec) return error(platform::error_text(ec));
    }
    return path_to_utf8(dir);
}

}  // namespace tw
