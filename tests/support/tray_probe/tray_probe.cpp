// tray_probe: the Linux window shell's tray on its own, for the tray tests.
// Builds the tray with the program's menu items (开始挂机, 停止挂机,
// 打开控制台 chosen by a click on the icon, 退出) and reads commands, one a
// line, on standard input:
//   status <text>        the tray's status text ("status" alone clears it)
//   enable <id> <0|1>    enables or greys out a menu item
//   present              prints "present 1" or "present 0"
// Prints "ready" once the tray exists and "menu <id>" for each chosen item.
// Ends with code 0 when standard input closes.
#include <cstdio>
#include <cstring>
#include <string>

#include "shell/linux/shell.h"

namespace {

using namespace tw::shell;

Shell shell;

void print(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void run_command(const std::string& line) {
    if (line == "status" || line.rfind("status ", 0) == 0) {
        set_tray_status(shell, line.size() > 7 ? line.c_str() + 7 : "");
    } else if (line.rfind("enable ", 0) == 0) {
        const auto space = line.rfind(' ');
        const std::string id = line.substr(7, space - 7);
        set_tray_item_enabled(shell, id.c_str(), line.substr(space + 1) == "1");
    } else if (line == "present") {
        print(tray_host_present(shell) ? "present 1" : "present 0");
    } else {
        print("unknown " + line);
    }
}

gboolean on_stdin(GIOChannel* ch, GIOCondition, gpointer) {
    gchar* line = nullptr;
    gsize terminator = 0;
    if (g_io_channel_read_line(ch, &line, nullptr, &terminator, nullptr) != G_IO_STATUS_NORMAL) {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    line[terminator] = '\0';
    run_command(line);
    g_free(line);
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "tray_probe: cannot open the display\n");
        return 2;
    }
    static tw_shell_callbacks callbacks{};
    callbacks.tray_menu = [](void*, const char* id) { print(std::string("menu ") + id); };
    shell.callbacks = &callbacks;
    const tw_shell_tray_item items[] = {
        {"start", "开始挂机", 0},
        {"stop", "停止挂机", 0},
        {"show", "打开控制台", 1},
        {"quit", "退出", 0},
    };
    std::string error;
    if (create_tray(shell, items, std::size(items), error) != 0) {
        std::fprintf(stderr, "tray_probe: %s\n", error.c_str());
        return 1;
    }
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);
    print("ready");
    gtk_main();
    return 0;
}
