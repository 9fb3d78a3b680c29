// The process entry through the real executable: which mode a command line
// selects, the number syntax of the worker's AppID and parent ID, and the
// exit codes and error output of worker mode.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "child.h"
#include "fixture.h"
#include "steam_tree.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tw::test::Child;
using tw::test::EnvChange;

// A throw-away scratch base (and data folder) for the children, so that a
// worker run leaves its traces where the test can look.
class Entry : public ::testing::Test {
  protected:
    void SetUp() override {
#ifdef _WIN32
        fs::create_directories(base());
        env_ = {{"TMP", base().string()}, { "TEMP", base().string() }};
#else
        fs::create_directories(base());
        fs::permissions(base(), fs::perms::owner_all);
        env_ = {{"XDG_RUNTIME_DIR", base().string()},
                {"XDG_DATA_HOME", (dir_ / "data").string()},
                {"HOME", dir_.path().string()},
                {"DISPLAY", std::nullopt},
                {"WAYLAND_DISPLAY", std::nullopt}};
#endif
    }
    fs::path base() const {
        return dir_ / "scratch";
    }
    fs::path scratch(const std::string& appid) const {
        return base() / ("TarnWick_worker_" + appid);
    }

    // Runs the program; nullopt when it was still running after the wait
    // (then it is killed).
    std::optional<int> run(const std::vector<std::string>& args, std::string* err = nullptr,
                           std::chrono::milliseconds wait = 20s) {
        Child c(tw::test::tarn_wick_path(), args, env_);
        EXPECT_TRUE(c.started());
        auto code = c.wait_for(wait);
        c.kill();
        if (err != nullptr) *err = c.stderr_text();
        return code;
    }

    tw::test::TempDir dir_;
    std::vector<EnvChange> env_;
    // Worker mode with a library that does not exist stops at the copy,
    // after the scratch folder and steam_appid.txt are written: the file
    // tells which AppID was parsed.
    const std::string missing_lib_ = (dir_ / "missing" / tw::test::steam_api_name()).string();
};

struct NumberCase {
    const char* appid;
    const char* parent;
    const char* parsed;  // the AppID the worker used; nullptr: rejected
};

TEST_F(Entry, NumberSyntaxOfAppIdAndParentId) {
    const NumberCase cases[] = {
        {"480", "1", "480"},
        {"+480", "1", "480"},
        {"000480", "1", "480"},
        {"0", "1", "0"},
        {"4294967295", "+0004294967295", "4294967295"},
        {"", "1", nullptr},
        {"+", "1", nullptr},
        {"++480", "1", nullptr},
        {"-480", "1", nullptr},
        {"-0", "1", nullptr},
        {" 480", "1", nullptr},
        {"480 ", "1", nullptr},
        {"4294967296", "1", nullptr},
        {"99999999999999999999", "1", nullptr},
        {"0x1E0", "1", nullptr},
        {"48O", "1", nullptr},
        {"\xEF\xBC\x94\xEF\xBC\x98\xEF\xBC\x90", "1", nullptr},  // full-width digits
        {"480", "12ab", nullptr},
        {"480", "", nullptr},
        {"480", "-1", nullptr},
        {"480", "4294967296", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("appid '") + c.appid + "' parent '" + c.parent + "'");
        std::error_code ec;
        fs::remove_all(base(), ec);
        fs::create_directories(base());
        std::string err;
        EXPECT_EQ(run({"--idle-worker", c.appid, "", missing_lib_, c.parent}, &err), 1);
        if (c.parsed != nullptr) {
            EXPECT_EQ(tw::test::read_file(scratch(c.parsed) / "steam_appid.txt"), c.parsed);
            EXPECT_EQ(err.rfind("idle worker error: ", 0), 0u) << err;
        } else {
            EXPECT_EQ(err, "");
            EXPECT_TRUE(fs::is_empty(base()))
                << "a rejected command line must not reach the worker";
        }
    }
}

struct ExitCase {
    std::vector<std::string> args;
    int code;
    bool worker_error;  // "idle worker error: ..." on stderr
};

TEST_F(Entry, WorkerModeExitCodesAndOutput) {
    const std::string lib = missing_lib_;
    const ExitCase cases[] = {
        {{"--idle-worker"}, 1, false},
        {{"--idle-worker", "480", "", lib}, 1, false},  // five entries in all
        {{"--idle-worker", "480", "", lib, "1"}, 1, true},
        {{"--idle-worker", "480", "C:\\Steam", lib, "1", "extra", "--idle-worker"}, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::string err;
        EXPECT_EQ(run(c.args, &err), c.code);
        if (c.worker_error) {
            // Exactly one line: the prefix, the error text, one line feed.
            const std::string prefix =
                "idle worker error: 复制 " + tw::test::steam_api_name() + " 失败: ";
            EXPECT_EQ(err.rfind(prefix, 0), 0u) << err;
            EXPECT_GT(err.size(), prefix.size() + 1);
            EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
            EXPECT_EQ(err.find('\r'), std::string::npos);
        } else {
            EXPECT_EQ(err, "");
        }
    }
}

// Anything but the exact switch at position 1 is application mode: the
// worker never starts (no scratch folder, no worker error), whatever the
// application then does in this bare environment.
TEST_F(Entry, OnlyTheExactSwitchAtPositionOneSelectsWorkerMode) {
    const std::string lib = missing_lib_;
    const std::vector<std::vector<std::string>> cases = {
        {"--IDLE-WORKER", "480", "", lib, "1"},
        {"--idle-worker=480", "480", "", lib, "1"},
        {"--idle-worker ", "480", "", lib, "1"},
        {"x", "--idle-worker", "480", "", lib, "1"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        std::string err;
        (void)run(args, &err, 3s);
        EXPECT_EQ(err.find("idle worker error"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(scratch("480")));
    }
}

}  // namespace
