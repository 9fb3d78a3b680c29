// Process entry: application mode, or with "--idle-worker" at position 1 one
// idle worker, or the answer to --help / --version. A worker builds no
// window, state or engine and never reaches the single-instance guard.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app.h"
#include "cli_protocol.h"
#include "command_line.h"
#include "foreground_idle.h"
#include "list_command.h"
#include "messages.h"
#include "platform/console.h"
#include "platform/instance_channel.h"
#include "platform/locale.h"
#include "platform/message.h"
#include "platform/process.h"
#include "platform/stop_request.h"
#include "platform/worker.h"
#include "steam_worker.h"
#include "subcommands.h"
#include "text.h"

namespace {

int worker_main(const std::vector<std::string>& args) {
    if (args.size() < 6) return 1;
    std::uint32_t appid = 0;
    std::uint32_t parent_pid = 0;
    // Both numbers are parsed before either result is looked at.
    const bool appid_ok = tw::parse_u32(args[2], appid);
    const bool parent_ok = tw::parse_u32(args[5], parent_pid);
    if (!appid_ok || !parent_ok) return 1;
    // The engine reads standard error through a pipe that closes with the
    // application; the library may still write to it before its shutdown.
    tw::platform::ignore_broken_pipes();
    tw::platform::ignore_terminal_interrupts();
    auto result = tw::run_worker(appid, args[3], args[4], parent_pid);
    if (!result) {
        tw::platform::write_stderr("idle worker error: " + result.error() + "\n");
        return 1;
    }
    return 0;
}

// "idle" with no copy running: the games idle in this process.
int idle_in_foreground(const tw::IdleRequest& request) {
    tw::platform::catch_stop_requests();
    tw::ForegroundIdleOptions options;
    options.stop_requested = tw::platform::stop_requested;
    options.out = tw::platform::print_out;
    options.err = tw::platform::print_err;
    const int code = tw::run_foreground_idle(request, std::move(options));
    tw::platform::stop_finished();
    return code;
}

// "idle", "stop" and "status": handed to the running copy over the
// single-instance channel; without one, "idle" idles here.
int channel_main(const tw::Subcommand& request) {
    const char* app_id = tw::shell_config(false).app_id;
    const auto asked = tw::platform::ask_running_instance(app_id, tw::encode_request(request));
    if (!asked) {
        if (const auto* idle = std::get_if<tw::IdleRequest>(&request))
            return idle_in_foreground(*idle);
        tw::platform::print_err("tarn-wick: " + tw::tr(tw::Msg::cli_no_running_copy) + "\n");
        return tw::kExitNoRunningCopy;
    }
    if (!*asked) {
        tw::platform::print_err("tarn-wick: " + asked->error() + "\n");
        return tw::kExitNoRunningCopy;
    }
    const auto answer = tw::parse_answer(asked->value());
    if (!answer) {
        tw::platform::print_err(
            "tarn-wick: " + tw::tr(tw::Msg::cli_bad_answer, {{"error", answer.error()}}) + "\n");
        return tw::kExitNoRunningCopy;
    }
    tw::platform::print_out(answer->out);
    tw::platform::print_err(answer->err);
    return answer->code;
}

// A subcommand for scripts and terminals; its exit code.
int subcommand_main(const tw::Result<tw::Subcommand>& parsed) {
    tw::platform::open_console();
    int code = tw::kExitBadArguments;
    if (!parsed) {
        tw::platform::print_err("tarn-wick: " + parsed.error() + "\n\n" + tw::subcommand_usage());
    } else if (const auto* list = std::get_if<tw::ListRequest>(&parsed.value())) {
        code = tw::run_list_command(*list);
    } else {
        code = channel_main(parsed.value());
    }
    tw::platform::close_console("Tarn Wick");
    return code;
}

int entry(const std::vector<std::string>& args) {
    // Before anything loads a library by name.
    (void)tw::platform::harden_library_search();
    if (args.size() < 2 || args[1] != "--idle-worker") {
        // The terminal's texts speak the system's language; the application
        // then applies the user's choice.
        tw::set_system_language(tw::language_from_system(tw::platform::system_language_values()));
        tw::set_ui_language(tw::system_language());
    }
    // A subcommand as the first argument; every other first argument leaves
    // the program to start as usual.
    if (auto parsed = tw::parse_subcommand(args)) {
        const int code = subcommand_main(*parsed);
        // A foreground idle leaves the engine's thread behind: nothing of
        // the program runs on the way out.
        std::fflush(nullptr);
        std::_Exit(code);
    }
    const tw::Launch launch = tw::parse_command_line(args);
    switch (launch.mode) {
        case tw::LaunchMode::worker:
            return worker_main(args);
        case tw::LaunchMode::help:
            tw::platform::show_text("Tarn Wick", tw::help_text());
            return 0;
        case tw::LaunchMode::version:
            tw::platform::show_text("Tarn Wick", tw::version_text() + "\n");
            return 0;
        case tw::LaunchMode::application:
            break;
    }
    return tw::run(launch.hidden);
}

}  // namespace

#ifdef _WIN32
// Arguments arrive as UTF-16; an unpaired surrogate becomes U+FFFD, so such a
// library path names no file and the copy fails with its error text.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        std::u16string units;
        for (const wchar_t* w = argv[i]; *w != 0; ++w) units.push_back(static_cast<char16_t>(*w));
        args.push_back(tw::utf16_to_utf8(units));
    }
    return entry(args);
}
#else
// Arguments are taken as UTF-8 bytes. Bytes that are not valid UTF-8 pass
// through unchanged, so a library path in another encoding still names its
// file; the AppID and parent ID fail the number syntax anyway.
int main(int argc, char** argv) {
    return entry(std::vector<std::string>(argv, argv + argc));
}
#endif
