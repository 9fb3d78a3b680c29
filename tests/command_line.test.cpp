#include "command_line.h"

#include <gtest/gtest.h>

#include "child.h"
#include "fixture.h"
#include "steam_tree.h"

namespace tw {
namespace {

using Args = std::vector<std::string>;

TEST(ParseCommandLine, Modes) {
    struct Case {
        Args args;
        LaunchMode mode;
        bool hidden;
    };
    const Case cases[] = {
        {{"tw"}, LaunchMode::application, false},
        {{}, LaunchMode::application, false},
        {{"tw", "--hidden"}, LaunchMode::application, true},
        {{"tw", "x", "--hidden"}, LaunchMode::application, true},
        {{"tw", "--HIDDEN", "--hidden=1", "-hidden"}, LaunchMode::application, false},
        {{"tw", "--version"}, LaunchMode::version, false},
        {{"tw", "--help"}, LaunchMode::help, false},
        {{"tw", "-h"}, LaunchMode::help, false},
        {{"tw", "--version", "--help"}, LaunchMode::help, false},
        {{"tw", "--help", "--version"}, LaunchMode::help, false},
        // The worker switch counts only at position 1, and then nothing
        // else is looked at.
        {{"tw", "--idle-worker", "--help", "--hidden"}, LaunchMode::worker, false},
        {{"tw", "--hidden", "--idle-worker"}, LaunchMode::application, true},
        {{"tw", "--IDLE-WORKER"}, LaunchMode::application, false},
        {{"tw", "--idle-worker=480"}, LaunchMode::application, false},
    };
    for (const auto& c : cases) {
        Launch l = parse_command_line(c.args);
        EXPECT_EQ(l.mode, c.mode) << testing::PrintToString(c.args);
        EXPECT_EQ(l.hidden, c.hidden) << testing::PrintToString(c.args);
    }
}

#ifndef _WIN32
// Through the real program (Windows shows these in a message box instead).
TEST(CommandLineSwitches, PrintAndEndWithoutAWindow) {
    const std::pair<Args, std::string> cases[] = {
        {{"--version"}, "Tarn Wick 1.0.0\n"},
        {{"--help"}, help_text()},
        {{"--hidden", "--help"}, help_text()},
    };
    for (const auto& [args, expected] : cases) {
        // No display and no session bus: if the switch were missed, the
        // application would fail to start instead of printing.
        test::Child c(test::tarn_wick_path(), args,
                      {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
        ASSERT_TRUE(c.started());
        EXPECT_EQ(c.wait_for(std::chrono::seconds(20)), 0);
        EXPECT_EQ(c.stdout_text(), expected);
        EXPECT_EQ(c.stderr_text(), "");
    }
    EXPECT_NE(help_text().find("--hidden"), std::string::npos);
}
#endif

}  // namespace
}  // namespace tw
