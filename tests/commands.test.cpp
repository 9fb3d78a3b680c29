// The page commands: argument checks, the state commands and their saved
// configuration, the engine requests and the uninstall exit.
#include "commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "config.h"
#include "data_dir.h"
#include "fixture.h"
#include "steam_process.h"
#include "text.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using tw::test::TempDir;

#ifndef _WIN32
void set_env(const char* name, const std::string& value) {
    ::setenv(name, value.c_str(), 1);
}
#endif

// A context whose configuration lives in a throw-away data folder and whose
// engine queue the test reads itself.
class CommandsTest : public ::testing::Test {
  protected:
    // The order matters: the environment is redirected before the first save, and the same config
    // then goes to the file and into the state. Tests that expect "nothing changed" rely on disk
    // and memory starting out equal, with selection 5 and favorites 1, 2, 3.
    void SetUp() override {
#ifndef _WIN32
        // Never the real user's folder. (Windows: the test prefix's own.)
        set_env("XDG_DATA_HOME", tw::path_to_utf8(home_.path()));
#endif
        tw::Config config;
        config.selected = {5};
        config.favorites = {1, 2, 3};
        ASSERT_TRUE(tw::save_config(config).ok());
        ctx_.state = tw::make_state(config);
        // No engine runs here. The test keeps its own reference to the queue, so it can read what
        // the commands sent and also close the receiving end.
        queue_ = std::make_shared<tw::CommandQueue>();
        ctx_.tx = tw::CommandSender(queue_);
        // May run on another thread while the test polls exited_. The flag is therefore set last:
        // once the test sees it true, the code and the plain, non-atomic time point written before
        // it are visible too.
        ctx_.exit_app = [this](int code) {
            exit_code_ = code;
            exited_at_ = std::chrono::steady_clock::now();
            exited_ = true;
        };
    }

    // The messages posted so far.
    std::vector<tw::Command> posted() {
        std::vector<tw::Command> out;
        tw::Command c;
        // A deadline of now means the call takes what is already queued and does not wait for
        // more. Reading also empties the queue, so a second call returns just the messages posted
        // since the first.
        while (queue_->pop_until(std::chrono::steady_clock::now(), c) ==
               tw::CommandQueue::Wait::Message)
            out.push_back(c);
        return out;
    }

    // Enters with arguments that are already JSON. Tests that call handle_command_text directly
    // cover the other entry, which takes and returns text.
    tw::Result<json> call(const std::string& name, const json& args = json::object()) {
        return tw::handle_command(ctx_, name, args);
    }

    // The engine tests clear the same configuration.
    tw::test::SteamFixtureLock lock_;
    // Declared after lock_, so the folder is created with the lock held and destroyed before the
    // lock is released. Swapping the two members would break that.
    TempDir home_;
    tw::CommandContext ctx_;
    std::shared_ptr<tw::CommandQueue> queue_;
    std::atomic<bool> exited_{false};
    std::atomic<int> exit_code_{-1};
    // Not atomic: read it only after exited_ has been seen true.
    std::chrono::steady_clock::time_point exited_at_;
};

// Runs every case through both entries, which must give the same error text, and then checks the
// queue, the state and the file once for all cases together.
TEST_F(CommandsTest, BadNamesAndArgumentsAreRejectedAndChangeNothing) {
    struct Case {
        const char* name;
        const char* args;
        const char* argument;  // named in the error; empty for a bad name
    };
    // Names must match exactly, including case and trailing spaces. A list with one bad element is
    // refused as a whole: [1,-1] must not start game 1. 4294967296 is one more than a 32-bit AppID
    // can hold and must not wrap around to 0.
    const Case cases[] = {
        {"Get_Status", "{}", ""},
        {"get_status ", "{}", ""},
        {"startIdle", R"({"appids":[1]})", ""},
        {"start_idle", "{}", "appids"},
        {"start_idle", R"({"appids":10})", "appids"},
        {"start_idle", R"({"appids":null})", "appids"},
        {"start_idle", R"({"appids":["10"]})", "appids"},
        {"start_idle", R"({"appids":[1,-1]})", "appids"},
        {"start_idle", R"({"appids":[1.5]})", "appids"},
        {"start_idle", R"({"appids":[4294967296]})", "appids"},
        {"start_idle", R"({"appids":[1e20]})", "appids"},
        {"start_idle", R"({"appids":[[1]]})", "appids"},
        {"save_selection", R"({"appids":["30"]})", "appids"},
        {"save_selection", R"({"appid":[30]})", "appids"},
        {"save_selection", "[]", "appids"},
        {"toggle_favorite", "{}", "appid"},
        {"toggle_favorite", R"({"appid":"7"})", "appid"},
        {"toggle_favorite", R"({"appid":-7})", "appid"},
        {"toggle_favorite", R"({"appid":7.25})", "appid"},
        {"toggle_favorite", R"({"appid":4294967296})", "appid"},
        {"toggle_favorite", R"({"appid":[7]})", "appid"},
        {"toggle_favorite", R"({"appid":true})", "appid"},
    };
    // The raw bytes are kept, not the parsed config, so even a rewrite that changes nothing but
    // the formatting would be noticed at the end.
    const std::string saved = tw::test::read_file(tw::data_dir() / "config.json");
    ASSERT_FALSE(saved.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.args);
        auto r = call(c.name, json::parse(c.args));
        ASSERT_FALSE(r.ok());
        EXPECT_THAT(r.error(), HasSubstr(c.name));
        // An empty argument marks a case whose command name is wrong, so there is no argument for
        // the error to name.
        if (*c.argument) {
            EXPECT_THAT(r.error(), HasSubstr(std::string("`") + c.argument + "`"));
        }
        auto text = tw::handle_command_text(ctx_, c.name, c.args);
        ASSERT_FALSE(text.ok());
        EXPECT_EQ(text.error(), r.error());
    }
    EXPECT_TRUE(posted().empty());
    auto s = tw::snapshot(*ctx_.state);
    EXPECT_THAT(s.selected, ElementsAre(5u));
    EXPECT_THAT(s.favorites, ElementsAre(1u, 2u, 3u));
    EXPECT_EQ(tw::test::read_file(tw::data_dir() / "config.json"), saved);
}

// What counts is the numeric value, not the spelling: 7.0 is accepted as 7, whereas 1.5 is refused
// in the test above. Order and repeats pass through untouched, so 30 arrives twice; the command
// does not sort or merge the list.
TEST_F(CommandsTest, WholeNumbersAtTheEdgesAreAccepted) {
    auto r = call("start_idle", json::parse(R"({"appids":[0, 4294967295, 7.0, 30, 10, 30]})"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->is_null());
    auto messages = posted();
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<tw::StartIdle>(messages[0]));
    EXPECT_THAT(std::get<tw::StartIdle>(messages[0]).appids,
                ElementsAre(0u, 4294967295u, 7u, 30u, 10u, 30u));
}

TEST_F(CommandsTest, EngineRequestsPostTheirMessageInOrderAndAnswerNull) {
    // All four get the same arguments, so this also shows that commands without an appids
    // parameter accept one that they don't need.
    for (const char* name : {"refresh_games", "start_idle", "stop_idle", "clear_data"}) {
        auto r = tw::handle_command_text(ctx_, name, R"({"appids":[]})");
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, "null");
    }
    auto m = posted();
    ASSERT_EQ(m.size(), 4u);
    // index() is the position of the alternative within the Command variant. Reordering those
    // alternatives breaks these checks even if the commands still behave the same.
    EXPECT_EQ(m[0].index(), 0u);  // RefreshGames
    ASSERT_EQ(m[1].index(), 1u);  // StartIdle with the empty list
    EXPECT_TRUE(std::get<tw::StartIdle>(m[1]).appids.empty());
    EXPECT_EQ(m[2].index(), 2u);  // StopIdle
    EXPECT_EQ(m[3].index(), 3u);  // ClearData

    // A closed engine queue drops the message; the answer stays null.
    queue_->close_receiver();
    // The command cannot tell its caller that the engine has gone: a dropped message still counts
    // as success.
    auto r = call("stop_idle");
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->is_null());
}

// Unlike start_idle, stop_idle may omit appids, and the omission becomes an empty list, meaning
// all games. A bad list must therefore be an error and not fall back to empty, or a request with
// -1 would stop everything.
TEST_F(CommandsTest, StopIdleStopsTheNamedGamesOrAll) {
    ASSERT_TRUE(tw::handle_command_text(ctx_, "stop_idle", R"({"appids":[30,10]})").ok());
    ASSERT_TRUE(tw::handle_command_text(ctx_, "stop_idle", "{}").ok());
    auto bad = tw::handle_command_text(ctx_, "stop_idle", R"({"appids":[-1]})");
    EXPECT_FALSE(bad.ok());
    auto m = posted();
    // Two messages for three calls: the refused one posted nothing.
    ASSERT_EQ(m.size(), 2u);
    EXPECT_THAT(std::get<tw::StopIdle>(m[0]).appids, ElementsAre(30u, 10u));
    EXPECT_TRUE(std::get<tw::StopIdle>(m[1]).appids.empty());
}

TEST_F(CommandsTest, ToggleFavoriteRemovesTheFirstOrAppends) {
    struct Step {
        std::uint32_t appid;
        std::vector<std::uint32_t> after;
    };
    {
        // Puts a repeated favorite straight into memory, without saving. The block ends the lock
        // before the commands run, since they work on the same state. The file still holds 1, 2,
        // 3, so the first step also proves that a toggle writes the whole new list.
        std::lock_guard lock(ctx_.state->mutex);
        ctx_.state->inner.config.favorites = {1, 2, 3, 2};
    }
    // The steps build on one another: each starts from the list that the previous one left, so
    // they cannot be reordered or removed singly.
    const Step steps[] = {
        {2, {1, 3, 2}},     // the first of two is removed
        {9, {1, 3, 2, 9}},  // any AppID, no library entry needed
        {3, {1, 2, 9}},     // from the middle ...
        {3, {1, 2, 9, 3}},  // ... back at the end
        {0, {1, 2, 9, 3, 0}}, {4294967295u, {1, 2, 9, 3, 0, 4294967295u}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.appid);
        auto r = call("toggle_favorite", {{"appid", step.appid}});
        ASSERT_TRUE(r.ok()) << r.error();
        // The answer, the state and the file must agree after each toggle.
        EXPECT_EQ(r->get<std::vector<std::uint32_t>>(), step.after);
        EXPECT_EQ(tw::snapshot(*ctx_.state).favorites, step.after);
        EXPECT_EQ(tw::load_config().config.favorites, step.after);
    }
    EXPECT_TRUE(posted().empty());
}

TEST_F(CommandsTest, SaveSelectionKeepsTheListAsItCame) {
    auto r = tw::handle_command_text(ctx_, "save_selection", R"({"appids":[30,10,30]})");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "null");
    EXPECT_THAT(tw::snapshot(*ctx_.state).selected, ElementsAre(30u, 10u, 30u));
    EXPECT_THAT(tw::load_config().config.selected, ElementsAre(30u, 10u, 30u));
    // Saving the selection writes the configuration as a whole, so the favorites must come through
    // unchanged.
    EXPECT_THAT(tw::load_config().config.favorites, ElementsAre(1u, 2u, 3u));

    // An empty list is a valid selection that clears the old one; it is not treated as a missing
    // argument.
    ASSERT_TRUE(call("save_selection", {{"appids", json::array()}}).ok());
    EXPECT_TRUE(tw::load_config().config.selected.empty());
    EXPECT_TRUE(posted().empty());
}

// The run-log lines that report a failed save.
std::vector<std::string> save_failures(const std::vector<tw::LogEntry>& logs) {
    std::vector<std::string> out;
    for (const auto& e : logs)
        if (e.message.rfind("保存配置失败: ", 0) == 0) out.push_back(e.message);
    return out;
}

// A failed save is no error for the page: the command answers normally and the change stays in
// memory. The failure is only logged, and repeated failures with the same text are logged once
// until a save succeeds.
TEST_F(CommandsTest, AFailedSaveAnswersAsUsualAndReachesBothLogsOnce) {
    const fs::path file = tw::data_dir() / "config.json";
    // config.json is a folder that holds a file: no save can replace it.
    const auto block = [&] {
        fs::remove_all(file);
        tw::test::write_file(file / "inner", "x");
    };
    block();

    auto r = call("save_selection", {{"appids", {1}}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->is_null());
    r = call("toggle_favorite", {{"appid", 7}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->get<std::vector<std::uint32_t>>(), (std::vector<std::uint32_t>{1, 2, 3, 7}));
    ASSERT_TRUE(call("save_selection", {{"appids", {2}}}).ok());

    auto status = tw::snapshot(*ctx_.state);
    EXPECT_THAT(status.selected, ElementsAre(2u));
    EXPECT_THAT(status.favorites, ElementsAre(1u, 2u, 3u, 7u));
    auto failures = save_failures(status.logs);
    // Three saves have failed by now, yet the text appears once.
    ASSERT_EQ(failures.size(), 1u) << "once per distinct failure, not per save";
    const std::string debug_log = tw::test::read_file(tw::data_dir() / "debug.log");
    // The leading "] " and the closing newline tie the match to a complete log line, so a message
    // that was cut short or extended would not pass.
    EXPECT_THAT(debug_log, HasSubstr("] " + failures[0] + "\n"));

    // A success, then the same failure again: reported again.
    fs::remove_all(file);
    // This save succeeds and ends the run of failures, which is what allows the same text to be
    // logged a second time below. The count stays at 1 here because a success adds no failure
    // line.
    ASSERT_TRUE(call("save_selection", {{"appids", {3}}}).ok());
    EXPECT_THAT(tw::load_config().config.selected, ElementsAre(3u));
    EXPECT_EQ(save_failures(tw::snapshot(*ctx_.state).logs).size(), 1u);
    block();
    ASSERT_TRUE(call("toggle_favorite", {{"appid", 7}}).ok());
    EXPECT_EQ(save_failures(tw::snapshot(*ctx_.state).logs).size(), 2u);
    // On Windows the data folder is not home_, so a folder left in place of config.json could get
    // in the way of the save in a later SetUp.
    fs::remove_all(file);
    EXPECT_TRUE(posted().empty());
}

// Saves run outside the state's mutex; whatever order they reach the disk
// in, the file ends with the last state.
TEST_F(CommandsTest, ConcurrentEditsLeaveTheLastStateInTheFile) {
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < 4; ++t) {
        // Each thread saves selections from its own range, thread 2 for instance 200 to 214, and
        // toggles an AppID that no other thread uses. Fifteen toggles are an odd number, so each
        // of 10 to 13 ends up present: 3 favorites from SetUp plus 4 make 7.
        threads.emplace_back([this, t] {
            for (std::uint32_t i = 0; i < 15; ++i) {
                (void)call("save_selection", {{"appids", {t * 100 + i}}});
                (void)call("toggle_favorite", {{"appid", 10 + t}});
            }
        });
    }
    for (auto& th : threads) th.join();
    tw::Config in_memory;
    {
        std::lock_guard lock(ctx_.state->mutex);
        in_memory = ctx_.state->inner.config;
    }
    EXPECT_EQ(in_memory.favorites.size(), 7u) << "each thread toggled its own AppID 15 times";
    // Which thread's selection wins is left open. What must hold is that the file matches memory,
    // so an older state written late must not replace a newer one.
    EXPECT_EQ(tw::load_config().config, in_memory);
}

TEST_F(CommandsTest, GetStatusAnswersTheSnapshot) {
    {
        std::lock_guard lock(ctx_.state->mutex);
        ctx_.state->inner.app_status.heartbeatCount = 42;
        // The quotes inside the value check that the text answer is escaped properly.
        ctx_.state->inner.app_status.idleError = "x \"y\"";
    }
    // Empty argument text is accepted here and stands for no arguments, unlike broken JSON, which
    // is refused.
    auto text = tw::handle_command_text(ctx_, "get_status", "");
    ASSERT_TRUE(text.ok()) << text.error();
    // With exceptions turned off, a parse failure gives a discarded value, which the is_object
    // check below then catches.
    auto parsed = json::parse(*text, nullptr, false);
    ASSERT_TRUE(parsed.is_object());
    EXPECT_EQ(parsed["heartbeatCount"], 42);
    EXPECT_EQ(parsed["idleError"], "x \"y\"");
    EXPECT_EQ(parsed["favorites"], json::parse("[1,2,3]"));
    auto value = call("get_status");
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(*value, parsed);
}

// The page sends the revision of the list it holds. If that is still current, the answer omits
// games but keeps the revision and the other fields.
TEST_F(CommandsTest, GetStatusLeavesOutTheGameListThatThePageHolds) {
    {
        std::lock_guard lock(ctx_.state->mutex);
        ctx_.state->inner.app_status.games = {{730, "Game", "", 0, true}};
    }
    auto first = call("get_status", {{"gamesRevision", 0}});
    ASSERT_TRUE(first.ok()) << first.error();
    // Has to be checked first: operator[] on a non-const JSON object would insert a null for a
    // missing key instead of failing.
    ASSERT_TRUE(first->contains("gamesRevision"));
    EXPECT_EQ((*first)["games"].size(), 1u);
    auto again = tw::handle_command_text(
        ctx_, "get_status", "{\"gamesRevision\":" + (*first)["gamesRevision"].dump() + "}");
    ASSERT_TRUE(again.ok()) << again.error();
    auto parsed = json::parse(*again);
    EXPECT_FALSE(parsed.contains("games"));
    EXPECT_EQ(parsed["gamesRevision"], (*first)["gamesRevision"]);
    EXPECT_EQ(parsed["favorites"], json::parse("[1,2,3]"));

    // Without the argument the answer has no revision either, so callers that don't use it see the
    // plain snapshot.
    EXPECT_FALSE(call("get_status").value().contains("gamesRevision"));
    // An explicit null is refused, although leaving the argument out is fine.
    for (const char* bad : {R"("1")", "-1", "1.5", "null", "[]"}) {
        auto r = tw::handle_command_text(ctx_, "get_status",
                                         std::string("{\"gamesRevision\":") + bad + "}");
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_THAT(r.error(), HasSubstr("gamesRevision")) << bad;
    }
}

TEST_F(CommandsTest, ArgumentsThatAreNotJsonAreRejected) {
    auto r = tw::handle_command_text(ctx_, "save_selection", "{\"appids\":[1,");
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error(), HasSubstr("save_selection"));
    // 5 is the selection from SetUp, so the truncated list was not applied in part.
    EXPECT_THAT(tw::snapshot(*ctx_.state).selected, ElementsAre(5u));
}

TEST_F(CommandsTest, FailedUninstallAnswersItsTextAndTheApplicationStays) {
    ctx_.launch_uninstall = [] { return tw::Status(tw::error("拒绝访问。")); };
    auto r = call("uninstall");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "拒绝访问。");
    // Longer than the 300 ms delay of a successful uninstall, so an exit wrongly scheduled after
    // the failure would have happened by now.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(exited_);
}

// A copy that a system package installed: the page learns before the
// uninstall that the program files stay, and the run log says it once the
// uninstall has started (not when it failed).
TEST_F(CommandsTest, APackageInstallIsToldBeforeAndWhenUninstalling) {
    const std::string note =
        "程序文件属于软件包 tarn-wick，不会被删除；如需删除请运行 \"sudo apt remove tarn-wick\"";
    auto messages = [&] {
        std::vector<std::string> out;
        for (const auto& e : tw::snapshot(*ctx_.state).logs) out.push_back(e.message);
        return out;
    };
    // With no package, all three fields are present and null; the keys are not left out.
    ctx_.package_install = [] { return std::optional<tw::PackageInstall>(); };
    EXPECT_EQ(call("uninstall_info").value(),
              json::parse(R"({"package":null,"removeCommand":null,"note":null})"));

    ctx_.package_install = [] {
        return std::optional<tw::PackageInstall>(
            tw::PackageInstall{"tarn-wick", "sudo apt remove tarn-wick"});
    };
    EXPECT_EQ(call("uninstall_info").value(), (json{{"package", "tarn-wick"},
                                                    {"removeCommand", "sudo apt remove tarn-wick"},
                                                    {"note", note}}));

    ctx_.launch_uninstall = [] { return tw::Status(tw::error("拒绝访问。")); };
    ASSERT_FALSE(call("uninstall").ok());
    // The attempt failed, so the log must not yet claim that an uninstall is under way.
    EXPECT_THAT(messages(), Not(Contains(note)));

    ctx_.launch_uninstall = [] { return tw::Status(tw::Ok{}); };
    ASSERT_TRUE(call("uninstall").ok());
    EXPECT_THAT(messages(), Contains(note));
    // Waits up to about 3 seconds. The exit arrives after the answer and writes to members of this
    // fixture, so the test should not finish before it.
    for (int i = 0; i < 300 && !exited_; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(exited_);
}

TEST_F(CommandsTest, UninstallEndsTheApplication300MsAfterTheAnswer) {
    int launched = 0;
    ctx_.launch_uninstall = [&] {
        ++launched;
        return tw::Status(tw::Ok{});
    };
    auto r = call("uninstall");
    // Taken after the call has returned, and so slightly later than the moment the delay began.
    auto answered = std::chrono::steady_clock::now();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->is_null());
    EXPECT_EQ(launched, 1);
    EXPECT_FALSE(exited_);
    for (int i = 0; i < 300 && !exited_; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(exited_);
    EXPECT_EQ(exit_code_, 0);
    // The 10 ms of slack covers that gap: if the delay began 4 ms before the answer was timed, a
    // correct 300 ms delay measures as 296 ms.
    EXPECT_GE(exited_at_ - answered, 290ms);
}

}  // namespace
