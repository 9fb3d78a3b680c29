// Worker processes: arguments that arrive unchanged, the standard-error pipe
// that never blocks a chatty child, no leaked descriptors, termination.
#include "platform/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "text.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tw::platform::Process;

using tw::test::eventually;

// Waits for the end without reading anything itself: the child's error
// stream is read by the process object alone.
std::optional<int> wait_end(Process& p) {
    std::optional<int> code;
    eventually([&] { return (code = p.try_wait()).has_value(); });
    p.drain_stderr();
    return code;
}

TEST(StartProcess, AMissingProgramIsAnErrorText) {
    tw::test::TempDir dir;
    auto p = tw::platform::start_process(dir / "missing" / "program", {"x"});
    ASSERT_FALSE(p.ok());
    EXPECT_FALSE(p.error().empty());
}

TEST(StartProcess, TerminateEndsAndReapsTheProcess) {
    auto p = tw::platform::start_process(tw::path_from_utf8(TW_SLEEPER_PATH), {});
    ASSERT_TRUE(p.ok()) << p.error();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(p->try_wait(), std::nullopt);
    p->terminate_and_wait();
    auto code = p->try_wait();
    ASSERT_TRUE(code.has_value());
#ifdef _WIN32
    EXPECT_EQ(*code, 1);
#else
    EXPECT_EQ(*code, 128 + 9);
#endif
    p->terminate_and_wait();  // a second time is harmless
}

#ifdef _WIN32

// The stand-in powershell.exe writes its arguments one per line.
TEST(CommandLine, ArgumentsArriveUnchanged) {
    const std::vector<std::string> args = {
        "",
        "plain",
        "with space",
        "quote\"inside",
        "\"",
        "trailing\\",
        "trailing space\\",
        "C:\\Program Files\\Tarn Wick\\",
        "\\\\server\\share\\",
        "back\\\\\"quote",
        "挂机 路径\\数据",
        "tab\there",
        "-AppPid",
    };
    tw::test::TempDir dir;
    const fs::path log = dir / "args.txt";
    _putenv_s("TW_FAKE_POWERSHELL_LOG", tw::path_to_utf8(log).c_str());
    // With a space in the program's own path, too.
    const fs::path program = dir / "a folder" / "recorder.exe";
    fs::create_directories(program.parent_path());
    fs::copy_file(tw::path_from_utf8(TW_FAKE_POWERSHELL_PATH), program);

    auto read_args = [&] {
        std::vector<std::string> got;
        std::istringstream in(tw::test::read_file(log));
        std::string line;
        while (std::getline(in, line)) got.push_back(line);
        return got;
    };
    auto p = tw::platform::start_process(program, args);
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(wait_end(*p), 0);
    auto got = read_args();
    ASSERT_FALSE(got.empty());
    got.pop_back();  // "end"
    EXPECT_EQ(got, args);

    fs::remove(log);
    ASSERT_TRUE(tw::platform::start_detached(program, args).ok());
    ASSERT_TRUE(eventually([&] {
        auto a = read_args();
        return !a.empty() && a.back() == "end";
    }));
    got = read_args();
    got.pop_back();
    EXPECT_EQ(got, args);
    _putenv_s("TW_FAKE_POWERSHELL_LOG", "");
}

#else

TEST(StartProcess, AChattyChildNeverBlocksAndItsLastLineIsKept) {
    // 1 MB of standard error, far more than a pipe holds, then a last line
    // without a line end.
    auto p = tw::platform::start_process(
        "/bin/sh", {"-c",
                    "i=0; while [ $i -lt 16 ]; do head -c 65536 /dev/zero | tr '\\0' x >&2; "
                    "echo >&2; i=$((i+1)); done; printf 'the end' >&2; exit 3"});
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(wait_end(*p), 3);
    EXPECT_EQ(p->last_stderr_line(), "the end");
}

TEST(StartProcess, OnlyTheThreeStandardStreamsReachTheChild) {
    // A descriptor without O_CLOEXEC, as a library might leave one.
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::dup2(fd, 100), 100);  // dup2 clears close-on-exec
    ::close(fd);
    auto p =
        tw::platform::start_process("/bin/sh", {"-c", "set -- /proc/$$/fd/*; echo \" $*\" >&2"});
    ::close(100);
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(wait_end(*p), 0);
    const std::string fds = p->last_stderr_line();
    EXPECT_THAT(fds, ::testing::HasSubstr("/fd/2 "));
    EXPECT_THAT(fds, ::testing::Not(::testing::HasSubstr("/fd/100")));

    // Standard input is the null device: read gets nothing at once.
    auto q = tw::platform::start_process("/bin/sh", {"-c", "read x; echo \"in:$x\" >&2"});
    ASSERT_TRUE(q.ok()) << q.error();
    EXPECT_EQ(wait_end(*q), 0);
    EXPECT_EQ(q->last_stderr_line(), "in:");
}

#endif

#ifdef _WIN32
// After the hardening a library in the current directory (say, beside a
// portable copy in Downloads) is no longer found by its name.
TEST(LibrarySearch, TheCurrentDirectoryIsNoLongerSearched) {
    tw::test::TempDir dir;
    const fs::path old_cwd = fs::current_path();
    fs::current_path(dir.path());
    // Two names: a loaded library would be found by name in the list of
    // loaded ones.
    fs::copy_file(tw::path_from_utf8(TW_FAKE_STEAM_API_PATH), dir / "tw_probe_before.dll");
    fs::copy_file(tw::path_from_utf8(TW_FAKE_STEAM_API_PATH), dir / "tw_probe_after.dll");
    HMODULE before = LoadLibraryW(L"tw_probe_before.dll");
    const bool hardened = tw::platform::harden_library_search();
    HMODULE after = LoadLibraryW(L"tw_probe_after.dll");
    if (before) FreeLibrary(before);
    if (after) FreeLibrary(after);
    fs::current_path(old_cwd);
    ASSERT_NE(before, nullptr) << "the system searched the current directory to begin with";
    EXPECT_TRUE(hardened);
    EXPECT_EQ(after, nullptr);
}
#endif

}  // namespace
