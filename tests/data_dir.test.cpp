// The data folder, the debug-log line, wiping the folder, and appends from
// several processes at once.
#include "data_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "fixture.h"
#include "platform/self.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sys_clock = std::chrono::system_clock;

TEST(DebugLogLine, Format) {
    const sys_clock::time_point epoch{};
    struct Case {
        sys_clock::duration since_epoch;
        std::string message;
        std::string line;
    };
    // Part seconds are cut off, so 1700000000.999 gives 1700000000, and times before 1970 are held
    // at 0 instead of turning negative. An empty message still gets the bracket, the space and the
    // newline.
    const Case cases[] = {
        {0s, "m", "[0] m\n"},
        {1700000000s + 999ms, "已开始挂机 AppID 480", "[1700000000] 已开始挂机 AppID 480\n"},
        {-1s, "before 1970", "[0] before 1970\n"},
        {-std::chrono::duration_cast<sys_clock::duration>(std::chrono::hours(24 * 365 * 30)), "x",
         "[0] x\n"},
        {5s, "", "[5] \n"},
        {7s, "two\nlines", "[7] two\nlines\n"},  // nothing is escaped
        {8s, "crlf\r", "[8] crlf\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tw::debug_log_line(epoch + c.since_epoch, c.message), c.line);
    }
}

#ifndef _WIN32
// Linux: $XDG_DATA_HOME when set and absolute, else ~/.local/share.
TEST(DataDir, LinuxFolderFromTheEnvironment) {
    struct Case {
        const char* xdg;  // nullptr: unset
        const char* home;
        const char* dir;
    };
    const Case cases[] = {
        {"/x/data", "/h", "/x/data/Tarn Wick"},
        {nullptr, "/h", "/h/.local/share/Tarn Wick"},
        {"", "/h", "/h/.local/share/Tarn Wick"},
        {"relative/data", "/h", "/h/.local/share/Tarn Wick"},
    };
    for (const auto& c : cases) {
        // setenv needs a real string, so a null pointer in the table means the variable is removed
        // instead. The value 1 replaces what the previous case left behind.
        if (c.xdg != nullptr)
            setenv("XDG_DATA_HOME", c.xdg, 1);
        else
            unsetenv("XDG_DATA_HOME");
        setenv("HOME", c.home, 1);
        // data_dir() has to follow the environment on each call; a value remembered from the first
        // case would fail the others. The message tests for null because streaming a null text is
        // not allowed.
        EXPECT_EQ(tw::data_dir(), fs::path(c.dir)) << (c.xdg ? c.xdg : "(unset)");
    }
}

class DataFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // Neither deep nor data exists yet, so the first append has to create several levels.
        setenv("XDG_DATA_HOME", (home_ / "deep/data").c_str(), 1);
        setenv("HOME", home_.path().c_str(), 1);
        // A fatal failure in SetUp keeps gtest from running the test body, so nothing is written
        // to or wiped from a folder other than the expected one.
        ASSERT_EQ(tw::data_dir(), home_ / "deep/data/Tarn Wick");
    }
    tw::test::TempDir home_;
};

TEST_F(DataFolder, AppendCreatesTheFolderAndAddsOneLinePerCall) {
    // Taken in whole seconds, like the stamps in the log, so the bounds hold at both ends: an
    // append at 12.9 is logged as 12, and a start at 12.8 is 12 too.
    const auto before =
        std::chrono::duration_cast<std::chrono::seconds>(sys_clock::now().time_since_epoch())
            .count();
    tw::append_debug_log("第一行");
    tw::append_debug_log("second");
    const auto after =
        std::chrono::duration_cast<std::chrono::seconds>(sys_clock::now().time_since_epoch())
            .count();

    std::istringstream in(tw::test::read_file(tw::data_dir() / "debug.log"));
    std::string line;
    std::vector<std::string> messages;
    while (std::getline(in, line)) {
        ASSERT_EQ(line.front(), '[');
        const auto close = line.find("] ");
        ASSERT_NE(close, std::string::npos);
        // In "[1700000000] x" the closing bracket is at 11, so ten digits are read from position 1
        // and the message starts at 13.
        const long long secs = std::stoll(line.substr(1, close - 1));
        EXPECT_GE(secs, before);
        EXPECT_LE(secs, after);
        messages.push_back(line.substr(close + 2));
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"第一行", "second"}));
}

TEST_F(DataFolder, AppendToAnUnwritableLogIsDropped) {
    fs::create_directories(tw::data_dir() / "debug.log");  // a folder in the file's place
    // Must return normally: a log that cannot be opened costs the line, not the caller.
    tw::append_debug_log("lost");
    EXPECT_TRUE(fs::is_directory(tw::data_dir() / "debug.log"));
}

TEST_F(DataFolder, ClearRemovesTheWholeFolderAndReturnsItsPath) {
    tw::append_debug_log("x");
    tw::test::write_file(tw::data_dir() / "config.json", "{}");
    // Neither the subfolder nor this name is one the program is known by, yet both go, because
    // here the whole folder belongs to it.
    tw::test::write_file(tw::data_dir() / "sub/other.bin", "y");
    auto r = tw::clear_login_data();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, (home_ / "deep/data/Tarn Wick").string());
    EXPECT_FALSE(fs::exists(tw::data_dir()));
    EXPECT_TRUE(fs::exists(home_ / "deep/data")) << "only the data folder goes";

    // Nothing there: success with the path, nothing created.
    auto again = tw::clear_login_data();
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *r);
    EXPECT_FALSE(fs::exists(tw::data_dir()));
}
// With no home folder at all the data folder is the working directory:
// clearing it removes every file the program keeps there (settings too) and
// nothing else.
TEST(DataFolderInWorkingDirectory, ClearRemovesOnlyTheProgramsOwnFiles) {
    tw::test::TempDir dir;
    struct Case {
        const char* name;
        bool removed;
    };
    // Names must match exactly: .bak and .old copies stay, and a config.json in a subfolder is not
    // touched, since the clean-up does not descend. The temporary files go because no process with
    // the ID 4000000000 is running.
    const Case cases[] = {
        {"config.json", true},
        {"config.json.broken", true},
        {"settings.json", true},
        {"settings.json.broken", true},
        {"debug.log", true},
        {"config.json.tmp-4000000000-1", true},  // a save of an ended process
        {"settings.json.tmp-4000000000-0", true},
        {"config.json.bak", false},
        {"settings.json.old", false},
        {"notes.txt", false},
        {"sub/config.json", false},
    };
    for (const auto& c : cases) tw::test::write_file(dir / c.name, "x");

    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    auto r = tw::clear_data_folder(".");
    // The working directory belongs to the whole process. It is put back before the first ASSERT,
    // because a failing one returns at once and would leave later tests inside the throw-away
    // folder.
    fs::current_path(before);

    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, ".");
    for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::exists(dir.path())) << "the working directory itself stays";
}
#else
TEST(DataDir, WindowsFolderIsRoamingAppData) {
    const fs::path dir = tw::data_dir();
    // Compares the last three parts of the path only, as what comes before AppData depends on the
    // user.
    EXPECT_TRUE(dir.is_absolute()) << dir;
    EXPECT_EQ(dir.filename(), fs::path("Tarn Wick"));
    EXPECT_EQ(dir.parent_path().filename(), fs::path("Roaming"));
    EXPECT_EQ(dir.parent_path().parent_path().filename(), fs::path("AppData"));
}
#endif

// ---- several processes appending at once -----------------------------------

// Run only as a child of the test below: appends the lines it is told to.
TEST(DataDirChild, DISABLED_AppendLines) {
    // The parent passes marker, writer number, line count and the path of the start file in one
    // variable. They are split at white space, so none of them may contain a space.
    const char* spec = std::getenv("TW_TEST_APPEND");
    ASSERT_NE(spec, nullptr);
    std::istringstream in(spec);
    std::string marker, go;
    int writer = 0, lines = 0;
    in >> marker >> writer >> lines >> go;
    // All writers start together, so that their appends really overlap.
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(go) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(1ms);
    }
    for (int i = 0; i < lines; ++i) {
        std::string msg = marker + " " + std::to_string(writer) + " " + std::to_string(i) + " ";
        // Each writer fills with its own letter, writer 0 with a and writer 5 with f, so a piece
        // of another writer's line inside the filler shows up.
        msg.append(400, static_cast<char>('a' + writer));
        msg += " 结束";
        tw::append_debug_log(msg);
    }
}

TEST(DebugLogAppend, SeveralProcessesLoseNoLineAndTearNone) {
    tw::test::TempDir home;
    std::vector<tw::test::EnvChange> env;
#ifndef _WIN32
    // Set here as well as passed to the children, so that data_dir() in this process names the log
    // they write to.
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    env = {{"XDG_DATA_HOME", (home / "data").string()}};
#endif
    // The Windows data folder is the test prefix's: this run's lines carry a
    // marker of their own.
    std::random_device rd;
    // Lines of earlier runs may still be in a log that is kept between runs; the random marker
    // lets the reader below skip them.
    const std::string marker = "append-test-" + std::to_string(rd()) + std::to_string(rd());
    const int writers = 6, lines = 2000;
    const fs::path go = home / "go";

    std::vector<std::unique_ptr<tw::test::Child>> children;
    for (int w = 0; w < writers; ++w) {
        // A copy per child, since each needs its own writer number in the list.
        auto e = env;
        e.push_back({"TW_TEST_APPEND", marker + " " + std::to_string(w) + " " +
                                           std::to_string(lines) + " " + go.string()});
        // Runs this same test program again, with the filter on the one disabled test; without the
        // second flag gtest would skip it and still exit with 0.
        children.push_back(std::make_unique<tw::test::Child>(
            tw::platform::current_exe(),
            std::vector<std::string>{"--gtest_filter=DataDirChild.DISABLED_AppendLines",
                                     "--gtest_also_run_disabled_tests"},
            e));
        ASSERT_TRUE(children.back()->started());
    }
    std::this_thread::sleep_for(300ms);  // let them all reach the wait
    // The children only look for the file, so empty content is enough to start them.
    tw::test::write_file(go, "");
    // The 120 seconds exceed the 60 that a child may spend waiting for the start file.
    for (auto& c : children) EXPECT_EQ(c->wait_for(120s), 0) << c->stdout_text();

    std::map<int, std::vector<int>> seen;
    std::istringstream in(tw::test::read_file(tw::data_dir() / "debug.log"));
    std::string line;
    while (std::getline(in, line)) {
        const auto at = line.find(marker);
        if (at == std::string::npos) continue;
        std::istringstream l(line.substr(at + marker.size()));
        int w = -1, i = -1;
        std::string fill, end;
        l >> w >> i >> fill >> end;
        ASSERT_TRUE(w >= 0 && w < writers) << line;
        // A whole line: its own prefix, its own filler, its own end.
        EXPECT_EQ(line.rfind("[", 0), 0u) << line;
        // The messages contain no bracket of their own, so a second one means that two records ran
        // together.
        EXPECT_EQ(line.find('['), line.rfind('[')) << "two lines in one: " << line;
        EXPECT_EQ(fill, std::string(400, static_cast<char>('a' + w))) << line;
        EXPECT_EQ(end, "结束") << line;
        seen[w].push_back(i);
    }
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(writers));
    for (const auto& [w, idx] : seen) {
        // Expects 0 to 1999 in order for each writer, so a lost, doubled or swapped line changes
        // the list. How the lines of different writers mix is left open.
        std::vector<int> expected(lines);
        for (int i = 0; i < lines; ++i) expected[i] = i;
        EXPECT_EQ(idx, expected) << "writer " << w << ": every line once, in its own order";
    }
}

}  // namespace
