// Self-removal: the script file, the started process and (Linux) the real
// script run in a sandbox.
#include "uninstall.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data_dir.h"
#include "fixture.h"
#include "platform/process.h"
#include "platform/self.h"
#include "text.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using tw::test::read_file;
using tw::test::TempDir;
using tw::test::write_file;

using tw::test::eventually;

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// Names of the uninstall scripts now in folder.
std::set<std::string> scripts_in(const fs::path& folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        auto name = tw::path_to_utf8(e.path().filename());
        if (name.rfind("tarn-wick-uninstall-", 0) == 0) out.insert(name);
    }
    return out;
}

TEST(UninstallScript, FileBytesAreUtf8WithLfLineEnds) {
    const std::string bytes = tw::uninstall_script_file_bytes();
#ifdef _WIN32
    ASSERT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(bytes.substr(3), tw::uninstall_script());
    EXPECT_EQ(bytes.substr(3, 3), "<#\n");
#else
    EXPECT_EQ(bytes.substr(0, 10), "#!/bin/sh\n");
#endif
    const std::string_view text = tw::uninstall_script();
    EXPECT_TRUE(tw::is_valid_utf8(text));
    EXPECT_EQ(text.find('\r'), std::string_view::npos);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.substr(0, 200).find("Tarn Wick 完全卸载脚本（由程序自动生成，运行后自删除）\n"),
              std::string_view::npos);
    // The parameters, in their order.
    std::size_t at = 0;
    for (const char* p : {"AppPid", "AppData", "InstallDir", "ExePath", "IsInstalled"}) {
        auto found = text.find(p, at);
        ASSERT_NE(found, std::string_view::npos) << p;
        at = found;
    }
}

#ifdef _WIN32

// ---- Windows: the started process, through a stand-in powershell.exe -------

// A folder holding a "powershell.exe" made the current directory, where the
// system's program search looks before the system folders.
class PowerShellStandIn : public ::testing::Test {
  protected:
    void SetUp() override {
        old_cwd_ = fs::current_path();
        log_ = dir_ / "arguments.txt";
        _putenv_s("TW_FAKE_POWERSHELL_LOG", tw::path_to_utf8(log_).c_str());
        temp_ = *tw::platform::user_temp_folder();
        before_ = scripts_in(temp_);
    }
    void TearDown() override {
        fs::current_path(old_cwd_);
        _putenv_s("TW_FAKE_POWERSHELL_LOG", "");
        std::error_code ec;
        for (const auto& name : scripts_in(temp_))
            if (!before_.count(name)) fs::remove(temp_ / name, ec);
    }
    void use(const std::string& powershell_bytes) {
        if (powershell_bytes.empty()) {
            fs::copy_file(tw::path_from_utf8(TW_FAKE_POWERSHELL_PATH), dir_ / "powershell.exe");
        } else {
            write_file(dir_ / "powershell.exe", powershell_bytes);
        }
        fs::current_path(dir_.path());
    }
    std::vector<std::string> recorded() {
        std::vector<std::string> args;
        std::istringstream in(read_file(log_));
        std::string line;
        while (std::getline(in, line)) args.push_back(line);
        return args;
    }

    TempDir dir_;
    fs::path old_cwd_, log_, temp_;
    std::set<std::string> before_;
};

TEST_F(PowerShellStandIn, LaunchWritesTheScriptAndStartsPowerShellWith15Arguments) {
    use("");
    for (bool installed : {false, true}) {
        SCOPED_TRACE(installed);
        const fs::path exe = tw::platform::current_exe();
        const fs::path marker = exe.parent_path() / "unins000.exe";
        if (installed) write_file(marker, "x");
        std::error_code ec;
        fs::remove(log_, ec);

        auto r = tw::launch_uninstall();
        if (installed) fs::remove(marker, ec);
        ASSERT_TRUE(r.ok()) << r.error();
        ASSERT_TRUE(eventually([&] {
            auto a = recorded();
            return !a.empty() && a.back() == "end";
        }));
        auto args = recorded();
        args.pop_back();
        ASSERT_EQ(args.size(), 15u);

        std::set<std::string> made;
        for (const auto& n : scripts_in(temp_))
            if (!before_.count(n)) made.insert(n);
        ASSERT_EQ(made.size(), installed ? 2u : 1u);
        const fs::path script = tw::path_from_utf8(args[4]);
        EXPECT_TRUE(made.count(tw::path_to_utf8(script.filename())));
        EXPECT_TRUE(std::regex_match(tw::path_to_utf8(script.filename()),
                                     std::regex(R"(tarn-wick-uninstall-[1-9][0-9]*\.ps1)")));
        EXPECT_EQ(fs::canonical(script.parent_path()), fs::canonical(temp_));
        EXPECT_EQ(read_file(script), tw::uninstall_script_file_bytes());

        EXPECT_THAT(std::vector<std::string>(args.begin(), args.begin() + 4),
                    ElementsAre("-NoProfile", "-ExecutionPolicy", "Bypass", "-File"));
        EXPECT_THAT(std::vector<std::string>(args.begin() + 5, args.end()),
                    ElementsAre("-AppPid", std::to_string(tw::platform::current_pid()), "-AppData",
                                tw::path_to_utf8(tw::data_dir()), "-InstallDir",
                                tw::path_to_utf8(exe.parent_path()), "-ExePath",
                                tw::path_to_utf8(exe), "-IsInstalled", installed ? "1" : "0"));
    }
}

TEST_F(PowerShellStandIn, AStartThatFailsDeletesTheScriptAndAnswersTheSystemText) {
    use("this is not a program");
    auto r = tw::launch_uninstall();
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().empty());
    EXPECT_EQ(scripts_in(temp_), before_);
    EXPECT_FALSE(present(log_));
}

#else

// ---- Linux: the real script in a sandbox ---------------------------------

void set_env(const char* name, const fs::path& value) {
    ::setenv(name, value.c_str(), 1);
}

// A sandbox HOME and script folder holding everything the script removes and
// things it must leave alone.
class ScriptSandbox : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* v :
             {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            ::unsetenv(v);
        if (const char* h = std::getenv("HOME")) saved_home_ = h;
        set_env("HOME", home());
        fs::create_directories(run());
        fs::create_directories(app());

        write_file(data() / "config.json", "{}");
        write_file(data() / "debug.log", "[1] x\n");
        fs::copy_file(tw::path_from_utf8(TW_SLEEPER_PATH), exe());
        fs::copy_file(tw::path_from_utf8(TW_SLEEPER_PATH), other_exe());
        write_file(app() / "libtarn-wick-shell.so", "module");
        write_file(app() / "notes.txt", "mine");
        for (const char* f :
             {"tarn-wick.desktop", "tarn-wick-extra.desktop", "com.tarnwick.app.desktop"})
            write_file(home() / ".local/share/applications" / f, "[Desktop Entry]\n");
        write_file(home() / ".local/share/applications/other.desktop", "[Desktop Entry]\n");
        write_file(home() / ".config/autostart/tarn-wick.desktop", "[Desktop Entry]\n");
        write_file(home() / ".config/autostart/other.desktop", "[Desktop Entry]\n");
        write_file(home() / "Desktop/tarn-wick.desktop", "[Desktop Entry]\n");
        write_file(run() / "tarn-wick-uninstall.log", "[00:00:00] old\n");
        write_file(run() / "tarn-wick-old/file", "x");
        write_file(run() / "TarnWick_worker_10/steam_appid.txt", "10");
        write_file(run() / "unrelated.txt", "x");
        write_file(run() / "sub/tarn-wick-deeper.txt", "x");
    }

    void TearDown() override {
        if (saved_home_) set_env("HOME", *saved_home_);
        for (auto* p : {&app_, &worker_, &stranger_})
            if (*p) (*p)->terminate_and_wait();
    }

    fs::path home() const { return dir_.path() / "home"; }
    fs::path run() const { return dir_.path() / "run"; }
    fs::path app() const { return dir_.path() / "app"; }
    fs::path data() const { return home() / ".local/share/Tarn Wick"; }
    fs::path exe() const { return app() / "tarn-wick"; }
    fs::path other_exe() const { return dir_.path() / "elsewhere-tarn-wick"; }

    // Runs the script from the sandbox's script folder with args and waits
    // for its end.
    void run_script(const std::vector<std::string>& args) {
        const fs::path script = run() / "tarn-wick-uninstall-1.sh";
        write_file(script, tw::uninstall_script_file_bytes());
        std::vector<std::string> all = {script.string()};
        all.insert(all.end(), args.begin(), args.end());
        auto sh = tw::platform::start_process("/bin/sh", all);
        ASSERT_TRUE(sh.ok()) << sh.error();
        std::optional<int> code;
        ASSERT_TRUE(eventually([&] { return (code = sh->try_wait()).has_value(); }));
        EXPECT_EQ(*code, 0);
        sh->drain_stderr();
        EXPECT_EQ(sh->last_stderr_line(), "");
        EXPECT_FALSE(present(script));
    }

    void start_processes() {
        // The application ends by itself after a second; a worker of the
        // same file runs on; a program of the same name elsewhere too.
        auto a = tw::platform::start_process(exe(), {"1"});
        auto w = tw::platform::start_process(exe(), {});
        auto s = tw::platform::start_process(other_exe(), {});
        ASSERT_TRUE(a.ok() && w.ok() && s.ok());
        app_ = std::move(*a);
        worker_ = std::move(*w);
        stranger_ = std::move(*s);
    }

    void expect_log_of_a_complete_run() {
        EXPECT_TRUE(
            std::regex_match(read_file(run() / "tarn-wick-uninstall.log"),
                             std::regex("\\[[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\] 卸载完成\n")))
            << read_file(run() / "tarn-wick-uninstall.log");
    }

    void expect_outside_untouched() {
        EXPECT_TRUE(present(home() / ".local/share/applications/other.desktop"));
        EXPECT_TRUE(present(home() / ".config/autostart/other.desktop"));
        EXPECT_TRUE(present(home() / "Desktop/tarn-wick.desktop"));
        EXPECT_TRUE(present(run() / "unrelated.txt"));
        EXPECT_TRUE(present(run() / "sub/tarn-wick-deeper.txt"));
        EXPECT_TRUE(present(other_exe()));
    }

    void expect_entries_and_leftovers_gone() {
        EXPECT_FALSE(present(home() / ".local/share/applications/tarn-wick.desktop"));
        EXPECT_FALSE(present(home() / ".local/share/applications/tarn-wick-extra.desktop"));
        EXPECT_FALSE(present(home() / ".local/share/applications/com.tarnwick.app.desktop"));
        EXPECT_FALSE(present(home() / ".config/autostart/tarn-wick.desktop"));
        EXPECT_FALSE(present(run() / "tarn-wick-old"));
        EXPECT_FALSE(present(run() / "TarnWick_worker_10"));
    }

    TempDir dir_;
    std::optional<std::string> saved_home_;
    std::optional<tw::platform::Process> app_, worker_, stranger_;
};

std::vector<std::string> params(const std::string& pid, const fs::path& data,
                                const fs::path& install, const fs::path& exe, bool installed) {
    return {"-AppPid",        pid,        "-AppData",   data.string(),  "-InstallDir",
            install.string(), "-ExePath", exe.string(), "-IsInstalled", installed ? "1" : "0"};
}

TEST_F(ScriptSandbox, PortableCopyLosesItsFilesAndProcessesOnly) {
    start_processes();
    run_script(params(std::to_string(app_->pid()), data(), app(), exe(), false));

    EXPECT_EQ(app_->try_wait(), 0);           // waited for: it ended by itself
    EXPECT_EQ(worker_->try_wait(), 128 + 9);  // stopped by the script
    EXPECT_EQ(stranger_->try_wait(), std::nullopt);

    EXPECT_FALSE(present(data()));
    EXPECT_FALSE(present(exe()));
    EXPECT_FALSE(present(app() / "libtarn-wick-shell.so"));
    EXPECT_TRUE(present(app() / "notes.txt"));
    expect_entries_and_leftovers_gone();
    expect_outside_untouched();
    expect_log_of_a_complete_run();
}

TEST_F(ScriptSandbox, InstalledCopyLosesItsWholeFolder) {
    write_file(app() / ".tarn-wick-installed", "");
    run_script(params("0", data(), app(), exe(), true));
    EXPECT_FALSE(present(app()));
    EXPECT_FALSE(present(data()));
    expect_entries_and_leftovers_gone();
    expect_outside_untouched();
    expect_log_of_a_complete_run();
}

TEST_F(ScriptSandbox, WithoutParametersNoFileOfTheProgramIsTouched) {
    run_script({});
    EXPECT_TRUE(present(data() / "config.json"));
    EXPECT_TRUE(present(exe()));
    EXPECT_TRUE(present(app() / "libtarn-wick-shell.so"));
    expect_entries_and_leftovers_gone();
    expect_outside_untouched();
    expect_log_of_a_complete_run();
}

TEST_F(ScriptSandbox, RelativePathsAreNeverDeleted) {
    // Paths that would depend on the script's working folder.
    run_script(params("0", "home", "app", "app/tarn-wick", true));
    EXPECT_TRUE(present(data()));
    EXPECT_TRUE(present(exe()));
    expect_log_of_a_complete_run();
}

// launch_uninstall() from a copy of this test program: the copy writes and starts the
// script and ends; the script then removes the copy, its data folder and the
// leftovers.
TEST_F(ScriptSandbox, LaunchFromTheProgramRemovesItAfterItEnds) {
    set_env("XDG_RUNTIME_DIR", run());
    const fs::path copy = app() / "tarn-wick-tests";
    fs::copy_file(tw::platform::current_exe(), copy);
    auto child = tw::platform::start_process(
        copy, {"--gtest_filter=UninstallChild.DISABLED_Launch", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.ok()) << child.error();
    std::optional<int> code;
    ASSERT_TRUE(eventually([&] { return (code = child->try_wait()).has_value(); }));
    ASSERT_EQ(*code, 0);
    ASSERT_TRUE(eventually([&] {
        return read_file(run() / "tarn-wick-uninstall.log").find("卸载完成") != std::string::npos;
    }));
    EXPECT_TRUE(eventually([&] { return !present(copy); }, 2000ms));
    EXPECT_FALSE(present(data()));
    EXPECT_TRUE(present(app() / "notes.txt"));
    EXPECT_TRUE(scripts_in(run()).empty());
    expect_entries_and_leftovers_gone();
    expect_outside_untouched();
    expect_log_of_a_complete_run();
}

// Runs only inside the copy started above.
TEST(UninstallChild, DISABLED_Launch) {
    auto r = tw::launch_uninstall();
    ASSERT_TRUE(r.ok()) << r.error();
}

TEST(UninstallLaunch, NoTemporaryFolderIsAnError) {
    std::optional<std::string> home;
    if (const char* h = std::getenv("HOME")) home = h;
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("XDG_CACHE_HOME");
    ::setenv("HOME", "relative", 1);
    auto r = tw::launch_uninstall();
    if (home) ::setenv("HOME", home->c_str(), 1);
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().empty());
}

#endif

}  // namespace
