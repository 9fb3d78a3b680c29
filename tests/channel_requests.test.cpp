// What a running copy does with "tarn-wick idle / stop / status" from the
// channel: the messages its engine gets and the answer the command prints.
#include "channel_requests.h"

#include <gtest/gtest.h>

#include <memory>

namespace tw {
namespace {

// Plays a running copy that receives idle, stop and status requests, with no engine behind it. A
// test sets the app status with idle_now(), passes a request through ask(), then compares the
// printed answer and exit code with the messages that sent() takes from the queue. Since nothing
// acts on those messages, the status stays as it was set until the next idle_now(). The time is
// fixed, so durations come out exactly.
class ChannelRequests : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx_.state = make_state(Config{});
        // The sender posts to the same queue that sent() empties, which is how the tests see the
        // messages.
        ctx_.tx = CommandSender(queue_);
    }
    void idle_now(std::vector<GameInfo> games, bool steam = true) {
        std::lock_guard lock(ctx_.state->mutex);
        auto& s = ctx_.state->inner.app_status;
        s.steamRunning = steam;
        // Must be read before the next line moves the list away.
        s.idling = !games.empty();
        s.idleApps = std::move(games);
        // Started 65 minutes and 5 seconds before kNow, in milliseconds: 3905 seconds in the JSON
        // status, 1 hour 5 minutes in the text, which drops the seconds.
        s.idleStartedAt = s.idling ? kNow - 65 * 60'000 - 5'000 : 0;
    }
    // The messages the engine would get, in order.
    std::vector<Command> sent() {
        std::vector<Command> out;
        Command c;
        // The deadline is already reached, so an empty queue ends the loop at once instead of
        // waiting. The messages are taken out, so a second call returns only newer ones.
        while (queue_->pop_until(std::chrono::steady_clock::now(), c) ==
               CommandQueue::Wait::Message)
            out.push_back(c);
        return out;
    }
    ChannelAnswer ask(const Subcommand& request) {
        return answer_channel_request(ctx_, goals_, request, kNow, 0);
    }

    static constexpr std::uint64_t kNow = 1'700'000'000'000;
    std::shared_ptr<CommandQueue> queue_ = std::make_shared<CommandQueue>();
    CommandContext ctx_;
    CommandGoals goals_;
};

TEST_F(ChannelRequests, IdleAddsToWhatIdlesThroughThePagesStart) {
    idle_now({{570, "Dota 2", "", 0, true}});
    const ChannelAnswer a = ask(IdleRequest{{730, 570}, 90, 0});
    EXPECT_EQ(a.code, kExitDone);
    EXPECT_NE(a.out.find("开始挂机: 730\n"), std::string::npos) << a.out;
    EXPECT_NE(a.out.find("90 分钟后停止"), std::string::npos) << a.out;
    const auto messages = sent();
    ASSERT_EQ(messages.size(), 1u);
    const auto* start = std::get_if<StartIdle>(&messages[0]);
    ASSERT_NE(start, nullptr);
    // The message carries the full list, the running 570 first and then the new 730; 570 was asked
    // for again but appears once.
    EXPECT_EQ(start->appids, (std::vector<std::uint32_t>{570, 730}));
    // The 90 minutes are remembered as a goal.
    EXPECT_FALSE(goals_.empty());
}

TEST_F(ChannelRequests, IdleOfGamesAlreadyIdlingOrWithoutAClientStartsNothing) {
    idle_now({{570, "Dota 2", "", 0, true}});
    ChannelAnswer a = ask(IdleRequest{{570}, 0, 0});
    // Asking for a game that already idles counts as done, though nothing is sent.
    EXPECT_EQ(a.code, kExitDone);
    EXPECT_NE(a.out.find("已在挂机"), std::string::npos) << a.out;
    EXPECT_TRUE(sent().empty());

    idle_now({}, false);
    a = ask(IdleRequest{{730}, 0, 0});
    EXPECT_EQ(a.code, kExitNoSteamClient);
    EXPECT_NE(a.err.find("Steam 客户端未运行"), std::string::npos) << a.err;
    EXPECT_TRUE(sent().empty());
}

TEST_F(ChannelRequests, IdleBeyondTheCapSaysSo) {
    std::vector<std::uint32_t> ids;
    // With 40 games and room for 32, the answer has to name 8 as left out.
    for (std::uint32_t i = 1; i <= 40; ++i) ids.push_back(i);
    idle_now({});
    const ChannelAnswer a = ask(IdleRequest{ids, 0, 0});
    EXPECT_NE(a.out.find("最多同时计入 32 个游戏，超出的 8 个不会启动"), std::string::npos)
        << a.out;
}

TEST_F(ChannelRequests, StopAllSomeOrNothing) {
    idle_now({{570, "Dota 2", "", 0, true}, {730, "CS2", "", 0, true}});
    ChannelAnswer a = ask(StopRequest{{730, 440}});
    EXPECT_EQ(a.out, "已停止挂机: 730\n未在挂机: 440\n");
    auto messages = sent();
    ASSERT_EQ(messages.size(), 1u);
    // The ids go out as requested, including 440, which the answer reports as not idling.
    EXPECT_EQ(std::get<StopIdle>(messages[0]).appids, (std::vector<std::uint32_t>{730, 440}));

    a = ask(StopRequest{});
    // Still two games although 730 was just stopped, because the count comes from the status and
    // no engine has updated it.
    EXPECT_EQ(a.out, "已停止全部挂机（2 个游戏）\n");
    messages = sent();
    ASSERT_EQ(messages.size(), 1u);
    // An empty list in the message stands for all games.
    EXPECT_TRUE(std::get<StopIdle>(messages[0]).appids.empty());

    idle_now({});
    a = ask(StopRequest{});
    EXPECT_EQ(a.code, kExitDone);
    EXPECT_EQ(a.out, "当前没有在挂机的游戏\n");
    EXPECT_TRUE(sent().empty());
}

TEST_F(ChannelRequests, StatusAsTextAndJson) {
    idle_now({{570, "Dota \"2\"", "", 0, true}, {730, "反恐精英 2", "", 0, true}});
    EXPECT_EQ(ask(StatusRequest{false}).out,
              "Steam 客户端: 运行中\n"
              "挂机: 2 个游戏，已 1 小时 5 分钟\n"
              "  570         Dota \"2\"\n"
              "  730         反恐精英 2\n");
    // The quotes in the name are escaped here, while the text form prints them as they are.
    EXPECT_EQ(ask(StatusRequest{true}).out,
              R"({"elapsedSeconds":3905,"games":[{"appid":570,"name":"Dota \"2\""},)"
              R"({"appid":730,"name":"反恐精英 2"}],"idling":true,"steamRunning":true})"
              "\n");
    idle_now({}, false);
    EXPECT_EQ(ask(StatusRequest{false}).out, "Steam 客户端: 未运行\n挂机: 未开始\n");
    EXPECT_EQ(ask(StatusRequest{true}).out,
              R"({"elapsedSeconds":0,"games":[],"idling":false,"steamRunning":false})"
              "\n");
    // None of the four status requests may post a message to the engine.
    EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace tw
