/*
 * Scans the arguments once, front to back, into a Launch, and builds the version and help texts
 * from one version constant.
 */
#include "command_line.h"

#include "messages.h"
#include "subcommands.h"

namespace tw {

namespace {
constexpr const char* kVersion = "1.0.0";
}

Launch parse_command_line(const std::vector<std::string>& args) {
    Launch launch;
    if (args.size() >= 2 && args[1] == "--idle-worker") {
        launch.mode = LaunchMode::worker;
        return launch;
    }
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            launch.mode = LaunchMode::help;  // wins over --version
        } else if (a == "--version" && launch.mode != LaunchMode::help) {
            launch.mode = LaunchMode::version;
        } else if (a == "--hidden") {
            launch.hidden = true;
        }
    }
    return launch;
}

std::string version_text() {
    return std::string("Tarn Wick ") + kVersion;
}

std::string help_text() {
    return tr(Msg::help_text, {{"version", version_text()}}) + subcommand_usage();
}

}  // namespace tw
