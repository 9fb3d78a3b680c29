#include "command_line.h"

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
    return version_text() +
           "\n"
           "借用本地已登录的 Steam 客户端挂游戏时长。\n"
           "\n"
           "用法: tarn-wick [选项]\n"
           "      tarn-wick 命令 [参数]\n"
           "  --hidden     启动时不显示窗口，只在托盘中运行\n"
           "  --version    显示版本号\n"
           "  --help, -h   显示本帮助\n"
           "\n"
           "再次启动时只会打开已在运行的窗口。\n"
           "\n" +
           subcommand_usage();
}

}  // namespace tw
