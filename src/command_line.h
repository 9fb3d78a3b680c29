// The program's command line: "--idle-worker" at position 1 selects worker
// mode (its arguments are read by main); otherwise "--help", "--version" and
// "--hidden" may appear anywhere, and every other argument is ignored.
#pragma once

#include <string>
#include <vector>

namespace tw {

enum class LaunchMode { application, worker, help, version };

struct Launch {
    LaunchMode mode = LaunchMode::application;
    // Application mode: start with the window hidden in the tray.
    bool hidden = false;
};

Launch parse_command_line(const std::vector<std::string>& args);

// "Tarn Wick 1.0.0".
std::string version_text();
// The usage text that --help shows.
std::string help_text();

}  // namespace tw
