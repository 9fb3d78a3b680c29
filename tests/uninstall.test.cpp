// Self-removal: the script file, the started process and (Linux) the real
// script run in a sandbox.
#include "uninstall.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <iostream>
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

#ifdef _WIN32
#include <windows.h>
#endif

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using tw::test::read_file;
using tw::test::TempDir;
using tw::test::write_file;

using tw::test::eventually;

// Looks at the name itself and does not follow a link, so a link whose target is gone still counts
// as present. With the error code, a missing path or a failing lookup answers false instead of
// throwing.
bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// Names of the uninstall scripts now in folder.
std::set<std::string> scripts_in(const fs::path& folder) {
    // A folder that is missing or cannot be opened sets ec and gives an empty range, so the result
    // is an empty set. The launch tests compare the set from before a launch with the one after it
    // to tell new scripts from older ones.
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        auto name = tw::path_to_utf8(e.path().filename());
        if (name.rfind("tarn-wick-uninstall-", 0) == 0) out.insert(name);
    }
    return out;
}

// Compares the bytes meant for the disk with the script text: on Windows a UTF-8 byte order mark
// and then the text, elsewhere a first line that names /bin/sh. The text itself must hold no CR
// and end with a line feed.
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
    // Each search starts where the previous name was found, so the loop passes only if the names
    // occur in this order: if AppData stood solely before AppPid, the second search would find
    // nothing.
    for (const char* p : {"AppPid", "AppData", "InstallDir", "ExePath", "IsInstalled"}) {
        auto found = text.find(p, at);
        ASSERT_NE(found, std::string_view::npos) << p;
        at = found;
    }
}

#ifdef _WIN32

// ---- Windows: the started process, through a stand-in powershell.exe -------

// Windows PowerShell's place in the system folder (of the test's own wine
// prefix).
fs::path system_powershell() {
    wchar_t buf[MAX_PATH + 1];
    // When the path fits, the call returns its length without the end mark, and that length bounds
    // the string built from the buffer.
    const UINT n = GetSystemDirectoryW(buf, MAX_PATH + 1);
    return fs::path(std::wstring(buf, n)) / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe";
}

// The stand-in takes the place of Windows PowerShell in the system folder
// (what was there is put back after the test). The current directory,
// where a program search would look first, holds an impostor
// "powershell.exe" that is no program at all: only the system's one may run.
class PowerShellStandIn : public ::testing::Test {
  protected:
    // The order matters: the script names in the temporary folder are noted before a launch can
    // add one, and an existing powershell.exe is saved into dir_ before use() removes it.
    // had_original_ tells TearDown whether there is something to put back.
    void SetUp() override {
        old_cwd_ = fs::current_path();
        log_ = dir_ / "arguments.txt";
        // The log's path travels through the environment, which a started process inherits;
        // recorded() reads the same file.
        _putenv_s("TW_FAKE_POWERSHELL_LOG", tw::path_to_utf8(log_).c_str());
        temp_ = *tw::platform::user_temp_folder();
        before_ = scripts_in(temp_);
        system_ = system_powershell();
        std::error_code ec;
        fs::create_directories(system_.parent_path(), ec);
        if (fs::exists(system_, ec)) {
            fs::copy_file(system_, dir_ / "original-powershell.exe");
            had_original_ = true;
        }
        write_file(dir_ / "cwd" / "powershell.exe", "an impostor beside the program");
        fs::current_path(dir_ / "cwd");
    }
    // The working folder is left first, since Windows does not remove a folder that is a process's
    // current one, and this one lies in dir_. Then the scripts that are not in before_ are removed
    // and the original program goes back. File errors go to ec, so a removal that fails does not
    // stop the steps after it.
    void TearDown() override {
        fs::current_path(old_cwd_);
        _putenv_s("TW_FAKE_POWERSHELL_LOG", "");
        std::error_code ec;
        for (const auto& name : scripts_in(temp_))
            if (!before_.count(name)) fs::remove(temp_ / name, ec);
        fs::remove(system_, ec);
        if (had_original_) fs::copy_file(dir_ / "original-powershell.exe", system_, ec);
    }
    void use(const std::string& powershell_bytes) {
        std::error_code ec;
        fs::remove(system_, ec);
        if (powershell_bytes.empty()) {
            fs::copy_file(tw::path_from_utf8(TW_FAKE_POWERSHELL_PATH), system_);
        } else {
            write_file(system_, powershell_bytes);
        }
    }
    // Gives one argument per line of the log. The log may be read while it is still being written,
    // so the launch test waits until the last line is "end" before it trusts the list.
    std::vector<std::string> recorded() {
        std::vector<std::string> args;
        std::istringstream in(read_file(log_));
        std::string line;
        while (std::getline(in, line)) args.push_back(line);
        return args;
    }

    TempDir dir_;
    fs::path old_cwd_, log_, temp_, system_;
    bool had_original_ = false;
    std::set<std::string> before_;
};

TEST_F(PowerShellStandIn, LaunchWritesTheScriptAndStartsPowerShellWith15Arguments) {
    use("");
    // The first round runs as a portable copy, the second with unins000.exe beside the test
    // program, which turns the value of -IsInstalled from 0 to 1.
    for (bool installed : {false, true}) {
        SCOPED_TRACE(installed);
        const fs::path exe = tw::platform::current_exe();
        const fs::path marker = exe.parent_path() / "unins000.exe";
        if (installed) write_file(marker, "x");
        std::error_code ec;
        // The log of the round before also finishes with "end" and would satisfy the wait below at
        // once.
        fs::remove(log_, ec);

        auto r = tw::launch_uninstall();
        // The marker is removed before the assertions, since a failing one would leave the test
        // and the file would stay beside the test program.
        if (installed) fs::remove(marker, ec);
        ASSERT_TRUE(r.ok()) << r.error();
        ASSERT_TRUE(eventually([&] {
            auto a = recorded();
            return !a.empty() && a.back() == "end";
        }));
        auto args = recorded();
        args.pop_back();
        // Four options, the script's path and five pairs of name and value make 4 + 1 + 10 = 15;
        // the closing "end" has been taken off already.
        ASSERT_EQ(args.size(), 15u);

        std::set<std::string> made;
        for (const auto& n : scripts_in(temp_))
            if (!before_.count(n)) made.insert(n);
        // Nothing deletes the script here, so the first round's file is still there in the second:
        // one new name, then two.
        ASSERT_EQ(made.size(), installed ? 2u : 1u);
        const fs::path script = tw::path_from_utf8(args[4]);
        EXPECT_TRUE(made.count(tw::path_to_utf8(script.filename())));
        EXPECT_TRUE(std::regex_match(tw::path_to_utf8(script.filename()),
                                     std::regex(R"(tarn-wick-uninstall-[1-9][0-9]*\.ps1)")));
        // canonical() settles different spellings of one folder, such as a link on the way, before
        // the two are compared.
        EXPECT_EQ(fs::canonical(script.parent_path()), fs::canonical(temp_));
        EXPECT_EQ(read_file(script), tw::uninstall_script_file_bytes());

        EXPECT_THAT(std::vector<std::string>(args.begin(), args.begin() + 4),
                    ElementsAre("-NoProfile", "-ExecutionPolicy", "Bypass", "-File"));
        // The values describe the test process itself, which plays the application: its id, its
        // data folder, the folder it lies in and its own path.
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
    // HOME is pointed into dir_ and the XDG variables are cleared, because a value left in them
    // could lead out of the sandbox. The scripts and programs that the tests start inherit both.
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
        // Real executables, so that start_processes can run them: one at the program's own path
        // and one outside its folder. copy_file makes no folders, so app() has to exist by now.
        fs::copy_file(tw::path_from_utf8(TW_SLEEPER_PATH), exe());
        fs::copy_file(tw::path_from_utf8(TW_SLEEPER_PATH), other_exe());
        write_file(app() / "libtarn-wick-shell.so", "module");
        write_file(app() / "notes.txt", "mine");
        // These three entries and the autostart one have to go, whereas other.desktop in both
        // folders and the entry on the desktop have to stay, as the two expect_ helpers below
        // check.
        for (const char* f :
             {"tarn-wick.desktop", "tarn-wick-extra.desktop", "com.tarnwick.app.desktop"})
            write_file(home() / ".local/share/applications" / f, "[Desktop Entry]\n");
        write_file(home() / ".local/share/applications/other.desktop", "[Desktop Entry]\n");
        write_file(home() / ".config/autostart/tarn-wick.desktop", "[Desktop Entry]\n");
        write_file(home() / ".config/autostart/other.desktop", "[Desktop Entry]\n");
        write_file(home() / "Desktop/tarn-wick.desktop", "[Desktop Entry]\n");
        // The script sweeps its own folder by name: the log, tarn-wick-old and the worker's folder
        // go, unrelated.txt stays, and so does the file in sub, although its name begins like the
        // others, because it lies one level deeper.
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
        // A failed ASSERT leaves only this helper, not the test that called it; the test then goes
        // on to its own checks.
        const fs::path script = run() / "tarn-wick-uninstall-1.sh";
        write_file(script, tw::uninstall_script_file_bytes());
        std::vector<std::string> all = {script.string()};
        all.insert(all.end(), args.begin(), args.end());
        auto sh = tw::platform::start_process("/bin/sh", all);
        ASSERT_TRUE(sh.ok()) << sh.error();
        std::optional<int> code;
        // try_wait answers nothing while the process runs, so the lambda keeps the exit code at
        // the moment it appears. The 120 seconds are an upper bound, not a pause.
        ASSERT_TRUE(eventually([&] { return (code = sh->try_wait()).has_value(); }, 120s));
        EXPECT_EQ(*code, 0);
        // An exit code of 0 is not enough: a command that failed on the way would have left its
        // complaint on standard error. What is still in the pipe is read before the last line is
        // looked at.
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
        // All three starts are checked before a result is taken out, and the processes then move
        // into the fixture, where TearDown can end them.
        ASSERT_TRUE(a.ok() && w.ok() && s.ok());
        app_ = std::move(*a);
        worker_ = std::move(*w);
        stranger_ = std::move(*s);
    }

    void expect_log_of_a_complete_run() {
        // regex_match has to cover the whole file, so the log must consist of this one line. The
        // old entry from SetUp and the messages written before the sweep are gone; the closing
        // line, written after it, is what remains.
        EXPECT_TRUE(
            std::regex_match(read_file(run() / "tarn-wick-uninstall.log"),
                             std::regex("\\[[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\] 卸载完成\n")))
            << read_file(run() / "tarn-wick-uninstall.log");
    }

    // The counterpart of expect_entries_and_leftovers_gone: things that resemble the program's
    // files or lie beside them but are not the script's to remove. other_exe() is among them to
    // show that a similar file name elsewhere is no reason to delete.
    void expect_outside_untouched() {
        EXPECT_TRUE(present(home() / ".local/share/applications/other.desktop"));
        EXPECT_TRUE(present(home() / ".config/autostart/other.desktop"));
        EXPECT_TRUE(present(home() / "Desktop/tarn-wick.desktop"));
        EXPECT_TRUE(present(run() / "unrelated.txt"));
        EXPECT_TRUE(present(run() / "sub/tarn-wick-deeper.txt"));
        EXPECT_TRUE(present(other_exe()));
    }

    void expect_entries_and_leftovers_gone() {
        // These go even in a run without parameters, as the tests below show, so none of them may
        // come to depend on a path that the launch hands over.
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
    // Pairs of name and value in the same order as the parameters in the script's text; installed
    // is passed as 1 or 0.
    return {"-AppPid",        pid,        "-AppData",   data.string(),  "-InstallDir",
            install.string(), "-ExePath", exe.string(), "-IsInstalled", installed ? "1" : "0"};
}

TEST_F(ScriptSandbox, PortableCopyLosesItsFilesAndProcessesOnly) {
    start_processes();
    // The id handed over is the application's. The worker's is not, so the script has to find that
    // process by itself, and it must spare the third one, which runs from a file with the same
    // contents.
    run_script(params(std::to_string(app_->pid()), data(), app(), exe(), false));

    // try_wait reports an end by signal as 128 plus the signal's number, so 128 + 9 = 137 means
    // SIGKILL. An empty answer means that the process is still running.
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
    // Here the folder carries the mark of an installed copy and IsInstalled is 1, so the folder
    // goes as a whole, notes.txt included, which the portable run above has to keep.
    write_file(app() / ".tarn-wick-installed", "");
    run_script(params("0", data(), app(), exe(), true));
    EXPECT_FALSE(present(app()));
    EXPECT_FALSE(present(data()));
    expect_entries_and_leftovers_gone();
    expect_outside_untouched();
    expect_log_of_a_complete_run();
}

TEST_F(ScriptSandbox, WithoutParametersNoFileOfTheProgramIsTouched) {
    // With no paths given, the data folder and the program are left alone, while the steps that go
    // by HOME and by the script's own folder still run, and the log still gets its closing line.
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
    // The names passed are also those of the sandbox's folders below dir_: a script that resolved
    // them there would take data() and exe() along.
    EXPECT_TRUE(present(data()));
    EXPECT_TRUE(present(exe()));
    expect_log_of_a_complete_run();
}

// A second name for the script log's file, made before a run: the script's
// sweep of its folder removes the log's name, not what was written to it.
fs::path observe_log(const fs::path& log, const fs::path& seen) {
    // The log has to exist before it can get a second name, and an earlier seen has to go because
    // create_hard_link refuses an existing target. Both names lie below dir_, since a hard link
    // cannot cross file systems. What is written before the sweep can be read through seen; after
    // it the log is a new file, so the closing 卸载完成 is found there and not in seen.
    write_file(log, "");
    std::error_code ec;
    fs::remove(seen, ec);
    fs::create_hard_link(log, seen);
    return seen;
}

// The messages of a script log, without their times.
std::vector<std::string> log_messages(const fs::path& log) {
    std::vector<std::string> out;
    std::istringstream in(read_file(log));
    std::string line;
    // Turns "[12:34:56] 卸载开始" into "卸载开始". A line without a time is kept with the prefix "untimed:
    // ", so it breaks an exact comparison instead of vanishing.
    const std::regex timed("\\[[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\] (.*)");
    while (std::getline(in, line)) {
        std::smatch m;
        out.push_back(std::regex_match(line, m, timed) ? m[1].str() : "untimed: " + line);
    }
    return out;
}

// ---- A copy that the system's package installed ---------------------------

// A fake root with the packaged program in usr/bin and dpkg's lists beside.
class PackageDatabase : public ::testing::Test {
  protected:
    // root() plays the part of / here, and the paths in the lists carry it in front, so that they
    // name files the test has really made.
    void SetUp() override {
        write_file(exe(), "program");
        fs::create_directories(lists());
    }
    fs::path root() const { return dir_.path() / "root"; }
    fs::path exe() const { return root() / "usr/bin/tarn-wick"; }
    fs::path lists() const { return root() / "var/lib/dpkg/info"; }

    // dpkg's file list: "/." then every folder and file, one a line.
    void list(const std::string& file, const std::vector<fs::path>& paths,
              const std::string& line_end = "\n") {
        // The line end is a parameter because one check needs a list with CR LF.
        std::string text = "/." + line_end;
        for (const auto& p : paths) text += p.string() + line_end;
        write_file(lists() / file, text);
    }

    TempDir dir_;
};

TEST_F(PackageDatabase, TheProgramIsPackagedOnlyWhenItsPackagesListNamesIt) {
    // Prepares the two comparisons that names alone cannot decide: a file of the same name in
    // another place, which must not match, and a link to the program's folder, which gives the
    // same file a second path that must match.
    write_file(root() / "home/user/tarn-wick", "a copy of the user's own");
    fs::create_directories(root() / "linked");
    fs::create_directory_symlink(root() / "usr/bin", root() / "linked/bin");
    struct Case {
        const char* what;
        std::string list_file;
        std::vector<fs::path> listed;
        fs::path exe;
        bool packaged;
    };
    const std::vector<Case> cases = {
        {"listed", "tarn-wick.list", {root() / "usr", root() / "usr/bin", exe()}, exe(), true},
        {"listed under the multi-arch name", "tarn-wick:amd64.list", {exe()}, exe(), true},
        {"run through a link to its folder",
         "tarn-wick.list",
         {exe()},
         root() / "linked/bin/tarn-wick",
         true},
        {"listed through a link, run by its own path",
         "tarn-wick.list",
         {root() / "linked/bin/tarn-wick"},
         exe(),
         true},
        {"a copy elsewhere of the same name",
         "tarn-wick.list",
         {exe()},
         root() / "home/user/tarn-wick",
         false},
        {"another package lists it", "other.list", {exe()}, exe(), false},
        {"a package whose name only begins the same",
         "tarn-wick-extra.list",
         {exe()},
         exe(),
         false},
        {"the list names its folder only", "tarn-wick.list", {root() / "usr/bin"}, exe(), false},
        {"no list at all", "", {}, exe(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The lists are cleared for every case, so that a list from the case before cannot match.
        // A case without a file name leaves the folder empty.
        fs::remove_all(lists());
        fs::create_directories(lists());
        if (!c.list_file.empty()) list(c.list_file, c.listed);
        auto found = tw::package_install_of(c.exe, lists());
        EXPECT_EQ(found.has_value(), c.packaged);
        if (found) {
            // The architecture in "tarn-wick:amd64.list" is not part of the answer: the package
            // and the command are the same as for the plain name.
            EXPECT_EQ(found->package, "tarn-wick");
            EXPECT_EQ(found->remove_command, "sudo apt remove tarn-wick");
        }
    }
    // No database (another system), or no executable path.
    list("tarn-wick.list", {exe()});
    // The program is listed at this point, so each refusal comes from the argument alone: a folder
    // that does not exist, no folder, or no program path.
    EXPECT_FALSE(tw::package_install_of(exe(), root() / "missing").has_value());
    EXPECT_FALSE(tw::package_install_of(exe(), fs::path()).has_value());
    EXPECT_FALSE(tw::package_install_of(fs::path(), lists()).has_value());
    // CR LF line ends are read too.
    list("tarn-wick.list", {exe()}, "\r\n");
    // A CR left at the end of a line would make the listed path differ from the program's, and the
    // answer would be no.
    EXPECT_TRUE(tw::package_install_of(exe(), lists()).has_value());
    // A list that is not a regular file (a FIFO in its place) is passed
    // over without blocking.
    fs::remove(lists() / "tarn-wick.list");
    // mkfifo fails on an existing name, hence the removal just before. Opening a FIFO for reading
    // normally waits for a writer, and none comes here, so a plain open would hang the test.
    ASSERT_EQ(::mkfifo((lists() / "tarn-wick.list").c_str(), 0600), 0);
    EXPECT_FALSE(tw::package_install_of(exe(), lists()).has_value());
}

TEST_F(ScriptSandbox, APackageInstallLosesTheUsersFilesButNotThePackages) {
    // IsInstalled is 0, as for the portable copy, whose program file is deleted; it is the two
    // added pairs that keep the files in place here.
    auto args = params("0", data(), app(), exe(), false);
    for (const char* a : {"-Package", "tarn-wick", "-RemoveCommand", "sudo apt remove tarn-wick"})
        args.push_back(a);
    const fs::path seen = observe_log(run() / "tarn-wick-uninstall.log", dir_.path() / "seen.log");
    run_script(args);
    EXPECT_TRUE(present(exe()));
    EXPECT_TRUE(present(app() / "libtarn-wick-shell.so"));
    EXPECT_FALSE(present(data()));
    expect_entries_and_leftovers_gone();
    expect_outside_untouched();
    const std::string note =
        "程序文件属于软件包 tarn-wick，未删除；如需删除请运行 \"sudo apt remove tarn-wick\"";
    auto messages = log_messages(seen);
    // Stronger than finding the file in place: no message may so much as name the program, neither
    // as deleted nor as failed.
    EXPECT_THAT(messages, Not(Contains(HasSubstr(exe().string()))));
    EXPECT_THAT(messages, Contains("已删除用户数据: " + data().string()));
    // The note on the package is written after the sweep and therefore stands in the final log
    // beside the closing line. expect_log_of_a_complete_run, which wants a single line, would not
    // match here.
    EXPECT_THAT(log_messages(run() / "tarn-wick-uninstall.log"), ElementsAre(note, "卸载完成"));
}

// A file that cannot be deleted (here a file of the kernel's, which even
// the superuser cannot remove) is logged as a failure, never as deleted.
TEST_F(ScriptSandbox, ADeletionThatFailsIsNotLoggedAsDone) {
    // The entry of the test's own process is there for as long as the test runs, and it counts as
    // a regular file, so it can be handed over as the program to delete.
    const fs::path undeletable = "/proc/" + std::to_string(::getpid()) + "/cmdline";
    ASSERT_TRUE(fs::is_regular_file(undeletable));
    const fs::path seen = observe_log(run() / "tarn-wick-uninstall.log", dir_.path() / "seen.log");
    run_script(params("0", data(), app(), undeletable, false));
    EXPECT_TRUE(present(undeletable));
    auto messages = log_messages(seen);
    EXPECT_THAT(messages, Contains("删除失败: " + undeletable.string()));
    EXPECT_THAT(messages, Not(Contains(HasSubstr("已删除便携版 exe"))));
    // A step that fails does not end the run: the data folder has been deleted all the same, and
    // run_script has seen exit code 0.
    EXPECT_THAT(messages, Contains("已删除用户数据: " + data().string()));
}

// Printed at the end of the test below, whose cases are all folders made inside the sandbox.
const char kNotChecked[] =
    "Not checked for real: the system's own folders (/, /usr, /opt, ...) in the protected-folder "
    "list; a failure there would delete them.\n";

TEST_F(ScriptSandbox, ProtectedFoldersLoseOnlyTheExecutable) {
    // One folder is written relative to $HOME and the other as an absolute path; the cases below
    // expect the script to understand both forms and to protect both.
    write_file(home() / ".config/user-dirs.dirs",
               "# written by xdg-user-dirs-update\n"
               "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
               "XDG_MUSIC_DIR=\"" +
                   (dir_.path() / "music").string() + "\"\n");
    fs::create_directories(dir_.path() / "linked");
    fs::create_directory_symlink(home(), dir_.path() / "linked/home");
    struct Case {
        const char* what;
        fs::path folder;
        bool is_protected;
    };
    const Case cases[] = {
        {"an ordinary folder", app(), false},
        {"the home", home(), true},
        {"a user folder named in user-dirs.dirs", home() / "Docs", true},
        {"an absolute user folder in user-dirs.dirs", dir_.path() / "music", true},
        {"the script's own folder", run(), true},
        {"a link to the home", dir_.path() / "linked/home", true},
        {"a folder that holds the home", dir_.path(), true},
    };
    const fs::path seen = dir_.path() / "observed.log";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets the mark of an installed copy and IsInstalled 1, so the protection alone
        // saves keep.txt. The ordinary folder is the control: with the same preparation it
        // disappears completely.
        write_file(c.folder / ".tarn-wick-installed", "");
        write_file(c.folder / "tarn-wick", "exe");
        write_file(c.folder / "keep.txt", "x");
        observe_log(run() / "tarn-wick-uninstall.log", seen);
        // The data folder parameter is held to the same list.
        run_script(
            params("0", c.is_protected ? c.folder : "", c.folder, c.folder / "tarn-wick", true));
        auto messages = log_messages(seen);
        if (c.is_protected) {
            EXPECT_TRUE(present(c.folder / "keep.txt"));
            EXPECT_FALSE(present(c.folder / "tarn-wick"));
            // The refusal is expected twice, because a protected folder is handed over both as the
            // data folder and as the install folder.
            const std::string refused = "拒绝删除受保护的文件夹: " + c.folder.string();
            // Only the opening messages are compared. min() keeps resize from padding a shorter
            // log with empty strings.
            messages.resize(std::min<std::size_t>(messages.size(), 4));
            EXPECT_THAT(messages,
                        ElementsAre("卸载开始", refused, refused,
                                    "已删除便携版 exe: " + (c.folder / "tarn-wick").string()));
        } else {
            EXPECT_FALSE(present(c.folder));
            messages.resize(std::min<std::size_t>(messages.size(), 2));
            EXPECT_THAT(messages, ElementsAre("卸载开始", "已删除安装目录: " + c.folder.string()));
        }
        // In the ordinary case the folder is already gone; remove then answers false and does not
        // throw.
        fs::remove(c.folder / "keep.txt");
        fs::remove(c.folder / ".tarn-wick-installed");
    }
    std::cout << kNotChecked;
}

// launch_uninstall() from a copy of this test program: the copy writes and starts the
// script and ends; the script then removes the copy, its data folder and the
// leftovers.
TEST_F(ScriptSandbox, LaunchFromTheProgramRemovesItAfterItEnds) {
    // Makes the launch inside the copy put its script into run(), where this test looks for the
    // script and its log. SetUp of the next sandbox test clears the variable again.
    set_env("XDG_RUNTIME_DIR", run());
    const fs::path copy = app() / "tarn-wick-tests";
    fs::copy_file(tw::platform::current_exe(), copy);
    // The filter picks a single test in the copy, and the second option is needed because that
    // test's name marks it as disabled.
    auto child = tw::platform::start_process(
        copy, {"--gtest_filter=UninstallChild.DISABLED_Launch", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.ok()) << child.error();
    std::optional<int> code;
    ASSERT_TRUE(eventually([&] { return (code = child->try_wait()).has_value(); }));
    ASSERT_EQ(*code, 0);
    // The copy has ended, but the script runs on without it and is not a process this test holds,
    // so its end is recognised by the closing line in the log.
    ASSERT_TRUE(eventually([&] {
        return read_file(run() / "tarn-wick-uninstall.log").find("卸载完成") != std::string::npos;
    }));
    EXPECT_TRUE(eventually([&] { return !present(copy); }, 2000ms));
    EXPECT_FALSE(present(data()));
    // No mark of an installed copy was written, so the folder stays with the user's file in it and
    // only the copy goes.
    EXPECT_TRUE(present(app() / "notes.txt"));
    EXPECT_TRUE(scripts_in(run()).empty());
    expect_entries_and_leftovers_gone();
    expect_outside_untouched();
    expect_log_of_a_complete_run();
}

// Runs only inside the copy started above.
TEST(UninstallChild, DISABLED_Launch) {
    // The disabled name keeps this out of a plain run, where it would start an uninstall of the
    // test program itself. A failed assertion gives the copy a non-zero exit code, which the
    // parent test checks.
    auto r = tw::launch_uninstall();
    ASSERT_TRUE(r.ok()) << r.error();
}

// The same from a copy that a (fake) package database lists: the script
// removes the data and the entries and leaves the program.
TEST_F(ScriptSandbox, LaunchFromAPackagedCopyLeavesTheProgram) {
    set_env("XDG_RUNTIME_DIR", run());
    const fs::path usr_bin = dir_.path() / "root/usr/bin";
    const fs::path lists = dir_.path() / "root/var/lib/dpkg/info";
    const fs::path copy = usr_bin / "tarn-wick-tests";
    fs::create_directories(usr_bin);
    fs::copy_file(tw::platform::current_exe(), copy);
    // The list belongs to the package tarn-wick but names the copy by its full path. The match
    // goes by that path, so it does not matter that the file is called tarn-wick-tests.
    write_file(lists / "tarn-wick.list", "/.\n" + usr_bin.string() + "\n" + copy.string() + "\n");
    // The variable is set just around the start: the child keeps the environment it was started
    // with, so clearing it afterwards changes this process alone.
    set_env("TW_TEST_PACKAGE_LISTS", lists);
    auto child = tw::platform::start_process(
        copy, {"--gtest_filter=UninstallChild.DISABLED_LaunchWithPackageLists",
               "--gtest_also_run_disabled_tests"});
    ::unsetenv("TW_TEST_PACKAGE_LISTS");
    ASSERT_TRUE(child.ok()) << child.error();
    std::optional<int> code;
    ASSERT_TRUE(eventually([&] { return (code = child->try_wait()).has_value(); }));
    ASSERT_EQ(*code, 0);
    ASSERT_TRUE(eventually([&] {
        return read_file(run() / "tarn-wick-uninstall.log").find("卸载完成") != std::string::npos;
    }));
    // Apart from the list, the copy is started much as in the test above, where the program
    // disappears; here it stays while the data folder goes.
    EXPECT_TRUE(present(copy));
    EXPECT_FALSE(present(data()));
    EXPECT_TRUE(scripts_in(run()).empty());
    expect_entries_and_leftovers_gone();
    expect_outside_untouched();
    EXPECT_THAT(
        log_messages(run() / "tarn-wick-uninstall.log"),
        ElementsAre("程序文件属于软件包 tarn-wick，未删除；如需删除请运行 \"sudo apt remove "
                    "tarn-wick\"",
                    "卸载完成"));
}

// Runs only inside the copy started above, with the fake database.
TEST(UninstallChild, DISABLED_LaunchWithPackageLists) {
    const char* lists = std::getenv("TW_TEST_PACKAGE_LISTS");
    // Stops before the launch if the parent's variable did not arrive, so that a null pointer is
    // not passed on as a folder.
    ASSERT_NE(lists, nullptr);
    auto r = tw::launch_uninstall_with(lists);
    ASSERT_TRUE(r.ok()) << r.error();
}

// ---- The Windows script, run for real with PowerShell 7 ---------------------

// src/uninstall.ps1 as the Windows build embeds it.
constexpr unsigned char kPowerShellScript[] = {
#include "uninstall_ps1.inc"
};

// The script file as launch_uninstall writes it on Windows.
std::string powershell_script_file_bytes() {
    // Windows PowerShell reads a script without a byte order mark in the system's code page, which
    // would garble the Chinese messages, hence the three bytes in front. The length is taken with
    // sizeof, so the table needs no end mark.
    return "\xEF\xBB\xBF" +
           std::string(reinterpret_cast<const char*>(kPowerShellScript), sizeof kPowerShellScript);
}

// PowerShell 7: $TW_PWSH, else the .NET global tool of the user who runs the
// tests (scripts/deps.sh installs it), else pwsh on the PATH. Found before
// any test changes HOME.
const fs::path kPwsh = [] {
    // Runs during static initialisation, before main and so before a SetUp replaces HOME. TW_PWSH
    // is taken as given, without a look at the file, whereas the other two places count only if
    // pwsh exists there.
    if (const char* p = std::getenv("TW_PWSH"); p && *p) return fs::path(p);
    std::error_code ec;
    if (const char* h = std::getenv("HOME")) {
        fs::path tool = fs::path(h) / ".dotnet/tools/pwsh";
        if (fs::exists(tool, ec)) return tool;
    }
    // getenv may answer null, from which a string must not be built. Empty entries of PATH are
    // skipped.
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    std::string dir;
    while (std::getline(path, dir, ':'))
        if (!dir.empty() && fs::exists(fs::path(dir) / "pwsh", ec)) return fs::path(dir) / "pwsh";
    // An empty path means that nothing was found; SetUp then fails and says how to install it.
    return fs::path();
}();

// Two of the tests below print this at their end, so that a passing run on Linux also shows what
// it did not cover.
const char kPowerShellNotChecked[] =
    "Not checked on Linux: step 7 (uninstall entries in the registry), step 8 (the auto-start "
    "values in the registry), step 9 for the all-users desktop and both start menus (Linux has "
    "no such folders; the user's desktop is checked), drive roots and the real Windows and "
    "program folders in the protected-folder list (a failure would delete them), Windows "
    "PowerShell 5.1, junctions and other NTFS reparse points (a symbolic link to a folder "
    "stands in), files that a browser process holds open (Linux never refuses to delete an open "
    "file; the wait for the browser processes is checked) and their query through CIM.\n";

// A sandbox for the PowerShell script: its own HOME (the profile, with a
// desktop) and TEMP, a program folder, a data folder, and stand-in
// processes.
class PowerShellScript : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a test does not go on
        // without PowerShell.
        ASSERT_FALSE(kPwsh.empty())
            << "PowerShell 7 (pwsh) is missing: scripts/deps.sh test installs it";
        // temp() has to exist for the script and its log, app() because run_pwsh starts there, and
        // tools() because start_named copies programs into it.
        for (const auto& d : {temp(), home() / "Desktop", app(), tools(), dotnet_temp()})
            fs::create_directories(d);
        write_file(data() / "config.json", "{}");
        write_file(data() / "debug.log", "[1] x\n");
        write_file(exe(), "exe");
        write_file(app() / "notes.txt", "mine");
    }

    void TearDown() override {
        // Also ends what a test leaves running on purpose, such as a process that the script had
        // to spare.
        for (auto& p : processes_) p.terminate_and_wait();
    }

    fs::path temp() const { return dir_.path() / "temp"; }
    fs::path home() const { return dir_.path() / "home"; }
    fs::path desktop() const { return home() / "Desktop"; }
    fs::path app() const { return dir_.path() / "app"; }
    fs::path exe() const { return app() / "Tarn Wick.exe"; }
    fs::path data() const { return dir_.path() / "AppData/Tarn Wick"; }
    fs::path tools() const { return dir_.path() / "tools"; }
    fs::path dotnet_temp() const { return dir_.path() / "dotnet-temp"; }
    fs::path log() const { return temp() / "tarn-wick-uninstall.log"; }
    fs::path local() const { return dir_.path() / "AppData/Local"; }
    // Lies under the folder handed over as LOCALAPPDATA, apart from data(), which reaches the
    // script as a parameter. The script therefore has to find this one by itself.
    fs::path browser_profile() const { return local() / "Tarn Wick/WebView2"; }

    // Starts a process and keeps it until the test ends.
    tw::platform::Process& start(const fs::path& program, const std::vector<std::string>& args) {
        auto p = tw::platform::start_process(program, args);
        EXPECT_TRUE(p.ok()) << p.error();
        // Tests hold several of the returned references at a time. A deque leaves its elements in
        // place when one is added at the end, whereas a vector may move them.
        processes_.push_back(std::move(*p));
        return processes_.back();
    }

    // A copy of the sleeper under another name (the name Get-Process sees).
    tw::platform::Process& start_named(const std::string& name) {
        // A name can be used once per test, as copy_file refuses an existing target.
        const fs::path copy = tools() / name;
        fs::copy_file(tw::path_from_utf8(TW_SLEEPER_PATH), copy);
        return start(copy, {});
    }

    // Runs PowerShell in the sandbox's environment and waits for its end.
    void run_pwsh(const std::vector<std::string>& args) {
        // env sets the folder and the variables for the program it starts, so the test's own
        // environment stays as it is and needs no restoring. It then replaces itself with that
        // program, whose exit code is the one awaited below. windir and ProgramFiles point into
        // dir_, where the protected-folder test makes folders of its own under these names.
        std::vector<std::string> all = {
            // Started from the program's folder, as the program's working
            // folder is handed down.
            "-C",
            app().string(),
            "HOME=" + home().string(),
            "TEMP=" + temp().string(),
            "LOCALAPPDATA=" + local().string(),
            "TMPDIR=" + dotnet_temp().string(),
            "windir=" + (dir_.path() / "Windows").string(),
            "ProgramFiles=" + (dir_.path() / "Program Files").string(),
            "POWERSHELL_TELEMETRY_OPTOUT=1",
            "POWERSHELL_UPDATECHECK=Off",
            "DOTNET_CLI_TELEMETRY_OPTOUT=1",
            kPwsh.string(),
            "-NoProfile",
            "-NonInteractive",
            "-ExecutionPolicy",
            "Bypass",
            "-File",
        };
        all.insert(all.end(), args.begin(), args.end());
        auto& pwsh = start("/usr/bin/env", all);
        std::optional<int> code;
        // The limit is generous because the protected-folder test runs the script ten times within
        // one PowerShell process.
        ASSERT_TRUE(eventually([&] { return (code = pwsh.try_wait()).has_value(); }, 300s));
        pwsh.drain_stderr();
        EXPECT_EQ(*code, 0) << pwsh.last_stderr_line();
        EXPECT_EQ(pwsh.last_stderr_line(), "");
    }

    // Runs the script file from TEMP with the given parameters, as
    // launch_uninstall starts it.
    void run_script(const std::string& bytes, const std::vector<std::string>& params) {
        // The script is written anew for every run, since it deletes itself at the end, which is
        // checked below.
        const fs::path script = temp() / "tarn-wick-uninstall-1.ps1";
        write_file(script, bytes);
        std::vector<std::string> args = {script.string()};
        args.insert(args.end(), params.begin(), params.end());
        run_pwsh(args);
        EXPECT_FALSE(present(script)) << "the script deletes itself";
    }

    void expect_final_log_only() {
        // The match covers the whole file, so the earlier messages must have gone with the swept
        // log; tests that need them read them through observe_log.
        EXPECT_TRUE(std::regex_match(read_file(log()), std::regex("\\[[0-2][0-9]:[0-5][0-9]:[0-5]"
                                                                  "[0-9]\\] 卸载完成\n")))
            << read_file(log());
    }

    TempDir dir_;
    std::deque<tw::platform::Process> processes_;  // references stay valid
};

std::vector<std::string> ps_params(const std::string& pid, const fs::path& data,
                                   const fs::path& install, const fs::path& exe, int installed) {
    return {"-AppPid",        pid,        "-AppData",   data.string(),  "-InstallDir",
            install.string(), "-ExePath", exe.string(), "-IsInstalled", std::to_string(installed)};
}

TEST_F(PowerShellScript, PortableCopyRunRemovesItsFilesProcessesShortcutsAndLeftovers) {
    // The application: ends by itself after two seconds and, as its last
    // act, writes into the data folder. The script must wait for it, so the
    // data folder is gone at the end only if the deletion came after.
    // Before it ends, once the script has begun (PowerShell takes seconds to
    // start), it notes the working folders of the processes that have the
    // script among their arguments and no such child (a launcher of
    // PowerShell may run it as a child).
    const fs::path script_cwd = dir_.path() / "script-cwd.txt";
    const std::string wait_for_script =
        "until grep -q 卸载开始 \"$3\" 2>/dev/null; do sleep 0.1; done; ";
    // After sh -c the arguments count from $0: data folder, script ($1), note file ($2), log ($3).
    // The loop turns the NUL-separated cmdline of the processes into lines, collects in m those
    // with the script's exact path, and drops one that is the parent (field 4 of stat) of another
    // in m. This shell carries the path too, so its own folder can be noted as well. mkdir -p
    // brings back a data folder that was deleted too early, and the check after the run then finds
    // it.
    auto& application =
        start("/bin/sh",
              {"-c",
               wait_for_script + "sleep 2; m=; for d in /proc/[0-9]*; do "
                                 "if tr '\\0' '\\n' < $d/cmdline 2>/dev/null | grep -qxF \"$1\"; "
                                 "then m=\"$m ${d#/proc/}\"; fi; done; "
                                 "for p in $m; do leaf=1; for q in $m; do "
                                 "[ \"$(cut -d' ' -f4 /proc/$q/stat)\" = $p ] && leaf=0; done; "
                                 "[ $leaf = 1 ] && readlink /proc/$p/cwd >> \"$2\"; done; "
                                 "mkdir -p \"$0\" && echo x > \"$0/late\"",
               data().string(), (temp() / "tarn-wick-uninstall-1.ps1").string(),
               script_cwd.string(), log().string()});
    // A browser process of the program's profile outlives the application
    // by a second and writes into the profile as its last act.
    write_file(browser_profile() / "EBWebView/Default/Cookies", "x");
    // $0 puts the --user-data-dir option on the command line, $1 is the profile and $2 a filler
    // that makes the log $3 again. It sleeps 3 seconds against the application's 2. There is no
    // mkdir here: if the profile were already gone, the write would fail and the exit code would
    // not be 0.
    auto& browser = start("/bin/sh", {"-c", wait_for_script + "sleep 3; echo x > \"$1/late\"",
                                      "--user-data-dir=" + browser_profile().string(),
                                      browser_profile().string(), "", log().string()});
    write_file(local() / "Other Program/keep.txt", "x");
    // One name is the program's own and the other merely begins with it, so a match by prefix
    // would stop the wrong process.
    auto& worker = start_named("Tarn Wick");
    auto& stranger = start_named("Tarn Wicked");

    for (const char* lnk :
         {"Tarn Wick.lnk", "Tarn Wick 便携版.lnk", "卸载 Tarn Wick.lnk", "Other.lnk"})
        write_file(desktop() / lnk, "lnk");
    // A folder with the program's name among the shortcuts: it goes as a whole and gets one line
    // in the log, with no line for the shortcut inside.
    write_file(desktop() / "Tarn Wick/Tarn Wick.lnk", "lnk");
    write_file(temp() / "tarn-wick-old/file", "x");
    // The upper-case name shows that this sweep ignores letter case, and the file in sub that it
    // does not look into other folders.
    write_file(temp() / "TARN-WICK-upper.txt", "x");
    write_file(temp() / "TarnWick_worker_10/steam_appid.txt", "10");
    write_file(temp() / "unrelated.txt", "x");
    write_file(temp() / "sub/tarn-wick-deeper.txt", "x");
    const fs::path seen = observe_log(log(), dir_.path() / "observed.log");

    run_script(powershell_script_file_bytes(),
               ps_params(std::to_string(application.pid()), data(), app(), exe(), 0));

    EXPECT_EQ(application.try_wait(), 0) << "waited for, not stopped";
    EXPECT_FALSE(present(data())) << "deleted after the application had ended";
    EXPECT_EQ(browser.try_wait(), 0) << "waited for, not stopped";
    EXPECT_FALSE(present(local() / "Tarn Wick")) << "deleted after the browser had let go";
    EXPECT_TRUE(present(local() / "Other Program/keep.txt"));
    const std::string cwds = read_file(script_cwd);
    // The note can hold the folders of several processes, so the check asks for TEMP among them
    // and for no mention of the program's folder, in which run_pwsh had started PowerShell.
    EXPECT_THAT(cwds, HasSubstr(temp().string() + "\n"));
    EXPECT_THAT(cwds, Not(HasSubstr(app().string()))) << "left the program's folder";
    EXPECT_EQ(worker.try_wait(), 128 + 9) << "stopped by name";
    EXPECT_EQ(stranger.try_wait(), std::nullopt);

    EXPECT_FALSE(present(exe()));
    EXPECT_TRUE(present(app() / "notes.txt"));
    EXPECT_TRUE(present(desktop() / "Other.lnk"));
    EXPECT_FALSE(present(temp() / "tarn-wick-old"));
    EXPECT_FALSE(present(temp() / "TARN-WICK-upper.txt"));
    EXPECT_FALSE(present(temp() / "TarnWick_worker_10"));
    EXPECT_TRUE(present(temp() / "unrelated.txt"));
    EXPECT_TRUE(present(temp() / "sub/tarn-wick-deeper.txt"));

    // The exact list fixes the order too: data, browser profile, program, shortcuts. Other.lnk
    // does not appear, and neither does the closing line, which went into the new log.
    EXPECT_THAT(log_messages(seen),
                ElementsAre("卸载开始", "已删除用户数据: " + data().string(),
                            "已删除浏览器数据: " + browser_profile().string(),
                            "已删除便携版 exe: " + exe().string(),
                            "已删除快捷方式: " + (desktop() / "Tarn Wick.lnk").string(),
                            "已删除快捷方式: " + (desktop() / "Tarn Wick 便携版.lnk").string(),
                            "已删除快捷方式: " + (desktop() / "卸载 Tarn Wick.lnk").string(),
                            "已删除开始菜单文件夹: " + (desktop() / "Tarn Wick").string()));
    expect_final_log_only();
    std::cout << kPowerShellNotChecked;
}

// An installed copy loses the files that setup installed, nothing else in
// its folder: not a file of another program, not a link to a folder (a
// junction on Windows) nor what it points to. The folder goes only when it
// is empty then.
TEST_F(PowerShellScript, AnInstalledCopyLosesOnlyItsOwnFiles) {
    // gone and kept are names relative to the install folder. With nullptr as the list,
    // installed-files.txt is not written.
    struct Case {
        const char* what;
        const char* list;  // the setup program's list, or nullptr for none
        std::vector<std::string> gone, kept;
    };
    // The first list also holds ".." and a blank line, which must lead neither out of the folder
    // nor to the folder itself. Tarn Wick.ico tells the two ways apart: with a list that leaves it
    // out it stays, without a list it goes as a known name.
    const std::vector<Case> cases = {
        {"with setup's list: the listed files",
         "Tarn Wick.exe\r\nWebView2Loader.dll\r\nunins000.exe\r\n..\r\n\r\n",
         {"Tarn Wick.exe", "WebView2Loader.dll", "unins000.exe", "installed-files.txt"},
         {"Tarn Wick.ico", "WebView2Loader.LICENSE.txt", "notes.txt", "linked/keep.txt"}},
        {"without a list: the known names",
         nullptr,
         {"Tarn Wick.exe", "WebView2Loader.dll", "WebView2Loader.LICENSE.txt", "Tarn Wick.ico",
          "unins000.exe"},
         {"notes.txt", "linked/keep.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* f : {"Tarn Wick.exe", "WebView2Loader.dll", "WebView2Loader.LICENSE.txt",
                              "Tarn Wick.ico", "unins000.exe"})
            write_file(app() / f, "ours");
        write_file(app() / "notes.txt", "mine");
        if (c.list) write_file(app() / "installed-files.txt", c.list);
        // Beside the install folder: a folder of the user's, linked in.
        write_file(dir_.path() / "Projects/keep.txt", "x");
        // Deleting through this link would reach Projects/keep.txt, which is checked after the
        // run. The link can be made in both rounds because app() is emptied in between.
        fs::create_directory_symlink(dir_.path() / "Projects", app() / "linked");
        const fs::path seen = observe_log(log(), dir_.path() / "observed.log");

        run_script(powershell_script_file_bytes(), ps_params("0", "", app(), exe(), 1));

        for (const auto& f : c.gone) EXPECT_FALSE(present(app() / f)) << f;
        for (const auto& f : c.kept) EXPECT_TRUE(present(app() / f)) << f;
        EXPECT_TRUE(present(dir_.path() / "Projects/keep.txt"));
        auto messages = log_messages(seen);
        EXPECT_THAT(messages, Contains("已删除程序文件: " + exe().string()));
        // Foreign things remain in both cases, so the folder is reported as kept and nowhere as
        // deleted.
        EXPECT_THAT(messages, Contains("保留安装目录（其中还有其他文件）: " + app().string()));
        EXPECT_THAT(messages, Not(Contains(HasSubstr("已删除安装目录"))));

        // With the foreign things gone too, the emptied folder goes.
        fs::remove_all(app());
        fs::create_directories(app());
        for (const char* f : {"Tarn Wick.exe", "unins000.exe"}) write_file(app() / f, "ours");
        if (c.list) write_file(app() / "installed-files.txt", c.list);
        const fs::path seen_again = observe_log(log(), dir_.path() / "observed-again.log");
        run_script(powershell_script_file_bytes(), ps_params("0", "", app(), exe(), 1));
        EXPECT_FALSE(present(app()));
        EXPECT_THAT(log_messages(seen_again), Contains("已删除安装目录: " + app().string()));
        // The run has just deleted app(), and the next round writes into it and starts from it.
        fs::create_directories(app());
    }
}

// What could not be deleted is said so, never logged as deleted. (The
// kernel's process folders refuse every deletion, even the superuser's.)
TEST_F(PowerShellScript, AFolderThatStaysIsNotLoggedAsDeleted) {
    // A folder below /proc exists only while its process lives, so the sleeper has to run until
    // the checks are done.
    auto& holder = start_named("holder");
    const fs::path undeletable = "/proc/" + std::to_string(holder.pid()) + "/fdinfo";
    ASSERT_TRUE(fs::is_directory(undeletable));
    const fs::path seen = observe_log(log(), dir_.path() / "observed.log");
    run_script(powershell_script_file_bytes(), ps_params("0", undeletable, "", "", 0));
    EXPECT_TRUE(present(undeletable));
    // Exactly two messages: the failure is reported once, and no line claims a deletion.
    EXPECT_THAT(log_messages(seen),
                ElementsAre("卸载开始", "未能完全删除用户数据: " + undeletable.string()));
}

TEST_F(PowerShellScript, AnApplicationThatOutlivesTheWaitIsStoppedByForce) {
    // The same script with 4 checks instead of 60 (2 s instead of 30 s).
    std::string bytes = powershell_script_file_bytes();
    const std::string loop = "$i -lt 60;";
    const auto at = bytes.find(loop);
    // The text must occur exactly once. Were it missing, there would be nothing to shorten; if it
    // stood there twice, the replacement would change the first place alone and perhaps not the
    // wait.
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(bytes.find(loop, at + 1), std::string::npos);
    bytes.replace(at, loop.size(), "$i -lt 4;");

    // The empty trap makes the shell ignore SIGTERM and the loop has no end, so the expected 128 +
    // 9 can only come from SIGKILL.
    auto& application = start("/bin/sh", {"-c", "trap '' TERM; while :; do sleep 1; done"});
    const fs::path seen = observe_log(log(), dir_.path() / "observed.log");
    run_script(bytes, ps_params(std::to_string(application.pid()), data(), "", "", 0));

    EXPECT_EQ(application.try_wait(), 128 + 9);
    EXPECT_FALSE(present(data()));
    EXPECT_THAT(log_messages(seen), ElementsAre("卸载开始", "已删除用户数据: " + data().string()));
    expect_final_log_only();
}

// One PowerShell process runs the script once per case (starting PowerShell
// costs seconds), each time from a fresh copy in TEMP with a fresh log.
TEST_F(PowerShellScript, ProtectedFoldersLoseOnlyTheExecutable) {
    fs::create_directories(dir_.path() / "linked");
    fs::create_directory_symlink(home(), dir_.path() / "linked/home");
    struct Case {
        const char* what;
        fs::path folder;
        bool is_protected;
    };
    // On Linux, HOME is a folder of its own beside home; it is expected to be protected because
    // the comparison must ignore letter case. linked/home, on the other hand, is the profile
    // itself under a second path.
    const Case cases[] = {
        {"an ordinary folder", dir_.path() / "Programs/Tarn Wick", false},
        {"the profile", home(), true},
        {"the desktop", desktop(), true},
        {"Downloads", home() / "Downloads", true},
        {"the temporary folder", temp(), true},
        {"the Windows folder", dir_.path() / "Windows", true},
        {"Program Files", dir_.path() / "Program Files", true},
        {"the profile in other letter case", dir_.path() / "HOME", true},
        {"a link to the profile", dir_.path() / "linked/home", true},
        {"a folder that holds the profile", dir_.path(), true},
    };
    std::string lines;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // The files of all cases are made before the single PowerShell run. With one name for the
        // program, case 1 (the profile) would already delete the file that case 8 (the link to it)
        // is to lose, hence the number in the name.
        write_file(c.folder / "unins000.exe", "setup's uninstaller");
        // Each case its own executable: some folders are one folder by two names.
        const fs::path exe = c.folder / ("Tarn Wick " + std::to_string(i) + ".exe");
        write_file(exe, "exe");
        write_file(c.folder / "keep.txt", "x");
        // The profile's case also hands the profile over as the data folder.
        const std::string appdata = i == 1 ? c.folder.string() : "";
        // Four fields with tabs between them: data folder, install folder, executable and the
        // log's second name. The driver reads them as $c[0] to $c[3].
        lines += appdata + "\t" + c.folder.string() + "\t" + exe.string() + "\t" +
                 (dir_.path() / ("seen-" + std::to_string(i) + ".log")).string() + "\n";
    }
    write_file(dir_.path() / "cases.txt", lines);
    write_file(dir_.path() / "master.ps1", powershell_script_file_bytes());
    // For each line the driver does what observe_log and run_script do elsewhere: it resets the
    // log, links it under the case's own name, copies the script into TEMP and runs it. The copy
    // is made every time because the script deletes itself. With 'Stop', a failing command such as
    // Copy-Item or the throw ends PowerShell with a non-zero code, which run_pwsh reports.
    write_file(
        dir_.path() / "driver.ps1",
        "param([string]$Master, [string]$Cases)\n"
        "$ErrorActionPreference = 'Stop'\n"
        "$log = Join-Path $env:TEMP 'tarn-wick-uninstall.log'\n"
        "foreach ($line in (Get-Content -LiteralPath $Cases -Encoding UTF8)) {\n"
        "    $c = $line -split \"`t\"\n"
        "    [System.IO.File]::WriteAllText($log, '')\n"
        "    & ln -- $log $c[3]\n"
        "    $copy = Join-Path $env:TEMP 'tarn-wick-uninstall-2.ps1'\n"
        "    Copy-Item -LiteralPath $Master -Destination $copy\n"
        "    & $copy -AppPid 0 -AppData $c[0] -InstallDir $c[1] -ExePath $c[2] "
        "-IsInstalled 1\n"
        "    if (Test-Path -LiteralPath $copy) { throw 'the script did not delete itself' }\n"
        "}\n");
    run_pwsh({(dir_.path() / "driver.ps1").string(), "-Master",
              (dir_.path() / "master.ps1").string(), "-Cases",
              (dir_.path() / "cases.txt").string()});

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        // The checks come after all the runs, so each case is judged by its own linked log; the
        // log in TEMP has been replaced by the later runs.
        auto messages = log_messages(dir_.path() / ("seen-" + std::to_string(i) + ".log"));
        const std::string refused = "拒绝删除受保护的文件夹: " + c.folder.string();
        const fs::path exe = c.folder / ("Tarn Wick " + std::to_string(i) + ".exe");
        const std::string exe_gone = "已删除便携版 exe: " + exe.string();
        if (!c.is_protected) {
            // The program's files go; a file of the user's keeps the folder.
            EXPECT_FALSE(present(exe));
            EXPECT_FALSE(present(c.folder / "unins000.exe"));
            EXPECT_TRUE(present(c.folder / "keep.txt"));
            EXPECT_THAT(messages,
                        Contains("保留安装目录（其中还有其他文件）: " + c.folder.string()));
            continue;
        }
        EXPECT_TRUE(present(c.folder / "keep.txt"));
        // In a protected folder even unins000.exe stays, although the ordinary folder loses it:
        // only the file given as ExePath goes.
        EXPECT_TRUE(present(c.folder / "unins000.exe"));
        EXPECT_FALSE(present(exe));
        // Case 1 has one refusal more, for the data folder, so its opening part is 4 messages long
        // against 3 in the others.
        messages.resize(std::min<std::size_t>(messages.size(), i == 1 ? 4 : 3));
        if (i == 1)
            EXPECT_THAT(messages, ElementsAre("卸载开始", refused, refused, exe_gone));
        else
            EXPECT_THAT(messages, ElementsAre("卸载开始", refused, exe_gone));
    }
    std::cout << kPowerShellNotChecked;
}

TEST(UninstallLaunch, NoTemporaryFolderIsAnError) {
    std::optional<std::string> home;
    if (const char* h = std::getenv("HOME")) home = h;
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("XDG_CACHE_HOME");
    ::setenv("HOME", "relative", 1);
    // With both XDG variables cleared and a HOME that is no absolute path, the launch has no place
    // for its script and must answer an error.
    auto r = tw::launch_uninstall();
    // HOME is put back before the assertions, since a failing ASSERT would leave the test with the
    // relative value still in place for those that follow.
    if (home) ::setenv("HOME", home->c_str(), 1);
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().empty());
}

#endif

}  // namespace
