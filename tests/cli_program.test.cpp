// "tarn-wick idle / stop / status" through the real executable when no copy
// of the program runs: the exit codes and messages, and idling in the
// foreground against the stand-in client and library. (With a running copy,
// tests/shell/cli.test.mjs.)
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#endif

#include "child.h"
#include "fixture.h"
#include "steam_process.h"
#include "steam_tree.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class CliProgram : public ::testing::Test {
  protected:
    struct Run {
        int code = -1;
        std::string out, err;
    };
    Run run(const std::vector<std::string>& args, std::chrono::milliseconds wait = 60s) {
        test::Child c(test::tarn_wick_path(), args, env_);
        EXPECT_TRUE(c.started());
        const auto code = c.wait_for(wait);
        c.kill();
        return Run{code.value_or(-1), c.stdout_text(), c.stderr_text()};
    }

    test::TempDir home_;
    std::vector<test::EnvChange> env_ = {
        {"HOME", home_.path().string()},
        {"XDG_DATA_HOME", (home_ / "data").string()},
        {"XDG_RUNTIME_DIR", std::nullopt},
        {"DISPLAY", std::nullopt},
        {"WAYLAND_DISPLAY", std::nullopt},
        // No session bus: no running copy can be found (nor a user's own).
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home_ / "no-bus").string()},
    };
};

TEST_F(CliProgram, BadArgumentsGiveOneLineTheUsageAndExitCodeTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"idle"}, "tarn-wick: idle 至少需要一个 AppID\n"},
        {{"idle", "abc"}, "tarn-wick: “abc” 不是有效的 AppID\n"},
        {{"idle", "730", "--for", "1d"}, "tarn-wick: --for 的时长应写成 90m、2h 或 2h30m\n"},
        {{"idle", "730", "--until-hours"}, "tarn-wick: --until-hours 后面缺少值\n"},
        {{"stop", "--now"}, "tarn-wick: stop 不认识参数 “--now”\n"},
        {{"status", "--yaml"}, "tarn-wick: status 不认识参数 “--yaml”\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Run r = run(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
        // The usage follows, every subcommand in it.
        for (const char* usage : {"  list [--installed]", "  idle APPID...", "  stop [APPID...]",
                                  "  status [--json]", "4 没有正在运行的 Tarn Wick"}) {
            EXPECT_NE(r.err.find(usage), std::string::npos) << usage;
        }
    }
}

TEST_F(CliProgram, StopAndStatusWithoutARunningCopyExitWithFour) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"stop"}, {"stop", "730"}, {"status"}, {"status", "--json"}}) {
        SCOPED_TRACE(args.back());
        const Run r = run(args);
        EXPECT_EQ(r.code, 4);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tarn-wick: 没有正在运行的 Tarn Wick\n");
    }
}

TEST_F(CliProgram, IdleWithoutAClientExitsWithThree) {
    test::SteamFixtureLock lock;
    TW_SKIP_BESIDE_A_STEAM_CLIENT();
    const Run r = run({"idle", "480"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, "tarn-wick: Steam 客户端未运行，请先打开并登录 Steam\n");
}

#ifndef _WIN32
// The worker processes of the foreground run (Linux: children whose
// argv[1] is "--idle-worker").
std::vector<int> idle_workers(std::uint32_t parent) {
    std::vector<int> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = test::read_file(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        // ") S <ppid> ..."
        const std::string rest = stat.substr(close + 2);
        const auto sp1 = rest.find(' ');
        const auto sp2 = rest.find(' ', sp1 + 1);
        if (rest.substr(0, 1) == "Z") continue;
        if (std::stoul(rest.substr(sp1 + 1, sp2 - sp1 - 1)) != parent) continue;
        const std::string cmdline = test::read_file(entry.path() / "cmdline");
        if (cmdline.find(std::string("--idle-worker\0", 14)) != std::string::npos)
            out.push_back(std::stoi(name));
    }
    return out;
}

// (On Windows --help is a message box.)
TEST_F(CliProgram, HelpListsEverySubcommand) {
    const Run r = run({"--help"});
    EXPECT_EQ(r.code, 0);
    for (const char* usage :
         {"  list [--installed]", "  idle APPID... [--for 时长] [--until-hours 小时]",
          "  stop [APPID...]", "  status [--json]"}) {
        EXPECT_NE((r.out + r.err).find(usage), std::string::npos) << usage;
    }
}

class ForegroundIdle : public CliProgram {
  protected:
    void SetUp() override {
        steam_.add_library("Game/bin");
        fs::create_directories(home_ / ".steam");
        fs::create_symlink(steam_.root(), home_ / ".steam" / "steam");
    }
    // Waits until the program's output holds text.
    static bool wait_for_output(test::Child& c, const std::string& text,
                                std::chrono::milliseconds wait = 20s) {
        const auto until = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < until) {
            if (c.stdout_text().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    test::SteamTree steam_;
};

// SIGTERM to the run alone (a service manager, kill), and SIGINT to the run
// and its workers alike (Ctrl+C in a terminal reaches the process group):
// either way the run stops every worker itself and waits for each.
TEST_F(ForegroundIdle, SigtermOrCtrlCEndsTheRunAndEveryWorker) {
    test::FakeSteam client;
    ASSERT_TRUE(client.running());
    for (const bool ctrl_c : {false, true}) {
        SCOPED_TRACE(ctrl_c ? "SIGINT to the group" : "SIGTERM");
        test::Child c(test::tarn_wick_path(), {"idle", "480", "620"}, env_);
        ASSERT_TRUE(c.started());
        ASSERT_TRUE(wait_for_output(c, "已开始挂机 AppID 620\n"))
            << c.stdout_text() << c.stderr_text();
        EXPECT_NE(c.stdout_text().find("已开始挂机 AppID 480\n"), std::string::npos);
        // Both workers run as children of the foreground run.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (idle_workers(c.pid()).size() < 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(50ms);
        const std::vector<int> workers = idle_workers(c.pid());
        ASSERT_EQ(workers.size(), 2u) << c.stdout_text();

        if (ctrl_c) {
            // A user's Ctrl+C comes once the workers run (have initialised
            // the library), not while they are still being spawned.
            ASSERT_TRUE(wait_for_output(c, "AppID 480 已通过 ")) << c.stdout_text();
            ASSERT_TRUE(wait_for_output(c, "AppID 620 已通过 ")) << c.stdout_text();
            for (int pid : workers) ::kill(pid, SIGINT);
            ASSERT_EQ(::kill(static_cast<pid_t>(c.pid()), SIGINT), 0);
        } else {
            ASSERT_EQ(::kill(static_cast<pid_t>(c.pid()), SIGTERM), 0);
        }
        EXPECT_EQ(c.wait_for(20s), 0) << c.stdout_text() << c.stderr_text();
        EXPECT_NE(c.stdout_text().find("已停止全部挂机（2 个游戏）\n"), std::string::npos)
            << c.stdout_text();
        EXPECT_EQ(c.stdout_text().find("挂机进程已退出"), std::string::npos) << c.stdout_text();
        EXPECT_EQ(c.stderr_text(), "");
        for (int pid : workers) {
            // Gone, not merely orphaned: the run waited for each.
            EXPECT_TRUE(::kill(pid, 0) != 0 ||
                        test::read_file("/proc/" + std::to_string(pid) + "/stat").find(") Z") !=
                            std::string::npos)
                << "worker " << pid << " outlived the run";
        }
    }
}

// In English the terminal's texts and the run's end alike: the run knows the
// engine's "all stopped" line in the language it speaks, and ends without
// waiting out the time it gives the workers.
TEST_F(ForegroundIdle, InEnglishErrorsAndTheRunsEndSpeakEnglish) {
    env_.push_back({"TARN_WICK_LANGUAGE", "en"});
    const Run bad = run({"idle", "abc"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_EQ(bad.err.rfind("tarn-wick: “abc” is not a valid AppID\n", 0), 0u) << bad.err;

    test::FakeSteam client;
    ASSERT_TRUE(client.running());
    test::Child c(test::tarn_wick_path(), {"idle", "480"}, env_);
    ASSERT_TRUE(c.started());
    ASSERT_TRUE(wait_for_output(c, "Started idling AppID 480\n"))
        << c.stdout_text() << c.stderr_text();
    ASSERT_EQ(::kill(static_cast<pid_t>(c.pid()), SIGTERM), 0);
    EXPECT_EQ(c.wait_for(20s), 0) << c.stdout_text() << c.stderr_text();
    EXPECT_NE(c.stdout_text().find("Stopped idling all games (1)\n"), std::string::npos)
        << c.stdout_text();
    EXPECT_EQ(c.stderr_text(), "");
}

// The shortest duration there is: the run ends by itself after a minute.
TEST_F(ForegroundIdle, TheDurationEndsTheRunWithItsGoalLine) {
    test::FakeSteam client;
    ASSERT_TRUE(client.running());
    const auto started = std::chrono::steady_clock::now();
    const Run r = run({"idle", "480", "--for", "1m"}, 150s);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_GE(std::chrono::steady_clock::now() - started, 60s);
    EXPECT_NE(r.out.find("已开始挂机 AppID 480\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("480 已挂机满目标 1 分钟，停止挂机\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("已停止全部挂机（1 个游戏）\n"), std::string::npos) << r.out;
}

TEST_F(ForegroundIdle, NothingThatCanIdleExitsWithOne) {
    test::FakeSteam client;
    ASSERT_TRUE(client.running());
    env_.push_back({"TW_FAKE_STEAM_INIT", "fail"});
    const Run r = run({"idle", "480"});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("AppID 480 挂机进程已退出"), std::string::npos) << r.out;
}
#endif

}  // namespace
}  // namespace tw
