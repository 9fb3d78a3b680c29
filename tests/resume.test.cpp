/*
 * Checks how idling resumes after a restart or a lost Steam client, in three stages. ResumePlan
 * decides whether games start now or wait for the client, LoginWait holds a start until the log-in
 * or a time limit, and ResumeRetries spaces out new attempts for games whose workers fail early.
 * Each hands its games over once and then forgets them. Times are passed in as arguments, so no
 * test sleeps.
 */
#include "resume.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

using Ids = std::vector<std::uint32_t>;

TEST(ResumePlan, AtStartWithTheClientRunning) {
    ResumePlan plan;
    auto start = plan.at_start(true, {730, 570}, true);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->appids, (Ids{730, 570}));
    EXPECT_EQ(start->log, "恢复上次挂机的 2 个游戏");
    EXPECT_FALSE(plan.waiting());
    EXPECT_FALSE(plan.steam_appeared());  // nothing started twice
}

// With the client absent, at_start returns nothing and keeps the games; steam_appeared hands them
// over and ends the wait.
TEST(ResumePlan, WaitsForTheClient) {
    ResumePlan plan;
    EXPECT_FALSE(plan.at_start(true, {730}, false));
    EXPECT_TRUE(plan.waiting());
    EXPECT_EQ(plan.waiting_log(), "等待 Steam 客户端启动后恢复挂机 1 个游戏");
    auto start = plan.steam_appeared();
    ASSERT_TRUE(start);
    EXPECT_EQ(start->appids, Ids{730});
    EXPECT_EQ(start->log, "Steam 客户端已启动，恢复挂机 1 个游戏");
    EXPECT_FALSE(plan.steam_appeared());
}

// Neither call may leave a wait behind, whether the client runs or not, or games would start later
// when Steam appears.
TEST(ResumePlan, NothingWhenOffOrEmpty) {
    for (bool running : {true, false}) {
        ResumePlan plan;
        EXPECT_FALSE(plan.at_start(false, {730}, running));
        EXPECT_FALSE(plan.at_start(true, {}, running));
        EXPECT_FALSE(plan.waiting());
        EXPECT_FALSE(plan.steam_appeared());
    }
}

// The games are kept when the first argument is true; with false, the loss of the client leaves
// nothing to resume.
TEST(ResumePlan, ClientGoneWhileIdlingThenBack) {
    ResumePlan plan;
    plan.steam_gone(false, {1, 2});
    EXPECT_FALSE(plan.waiting());
    plan.steam_gone(true, {1, 2});
    EXPECT_TRUE(plan.waiting());
    EXPECT_EQ(plan.steam_appeared()->appids, (Ids{1, 2}));
}

TEST(ResumePlan, AHandStartOrStopCancelsTheWait) {
    ResumePlan plan;
    EXPECT_FALSE(plan.at_start(true, {730}, false));
    plan.cancel();
    EXPECT_FALSE(plan.waiting());
    EXPECT_FALSE(plan.steam_appeared());
}

using namespace std::chrono_literals;
// Well away from a default-constructed SteadyTime, so a time left unset cannot pass for a real
// one.
const SteadyTime t0 = SteadyTime() + 1000h;

TEST(LoginWait, GoesAheadAtTheLogInOrWhenTheWaitIsOver) {
    LoginWait wait(180s);
    EXPECT_FALSE(wait.due(true, t0));  // nothing held
    EXPECT_EQ(wait.hold({{730, 570}, "恢复上次挂机的 2 个游戏"}, t0),
              "Steam 客户端尚未登录，等待登录后恢复挂机 2 个游戏（最多 180 秒）");
    EXPECT_TRUE(wait.waiting());
    // One second short of the limit. The next call uses an earlier time, but the log-in alone is
    // enough to release the start.
    EXPECT_FALSE(wait.due(false, t0 + 179s));
    auto start = wait.due(true, t0 + 10s);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->appids, (Ids{730, 570}));
    EXPECT_FALSE(wait.waiting());
    EXPECT_FALSE(wait.due(true, t0 + 11s)) << "given once";

    // A second hold starts a fresh wait from its own time, and the limit itself counts as over.
    wait.hold({{730}, ""}, t0);
    EXPECT_FALSE(wait.due(false, t0 + 179s));
    EXPECT_TRUE(wait.due(false, t0 + 180s)) << "tried anyway";

    wait.hold({{730}, ""}, t0);
    // Takes the games out without a log-in or a time limit, after which due has nothing left to
    // give.
    EXPECT_EQ(wait.take()->appids, Ids{730});
    EXPECT_FALSE(wait.due(true, t0 + 1s));
}

// Failures of one game, each after the retry before it: (seconds after
// its worker started, expected verdict, its wait in seconds).
TEST(ResumeRetries, RetriesEarlyInitFailuresThenGivesUp) {
    using V = ResumeRetries::Verdict;
    ResumeRetries retries{ResumeTimings{}};
    retries.begin({730, 570});
    struct Step {
        std::chrono::seconds ran;
        V::Kind kind;
        std::chrono::seconds after;
    };
    // A run of 30 s still counts as early. In seconds from t0 the failures fall at 1, 36, 53 and
    // 99 and the retries at 6, 51 and 98; the fourth failure ends the attempts.
    const Step steps[] = {
        {1s, V::retry, 5s}, {30s, V::retry, 15s}, {2s, V::retry, 45s}, {1s, V::give_up, 0s}};
    SteadyTime now = t0;
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(++n);
        const SteadyTime started = now;
        now += step.ran;
        const V v = retries.init_failed(730, started, now);
        EXPECT_EQ(v.kind, step.kind);
        EXPECT_EQ(v.after, step.after);
        if (v.kind != V::retry) break;
        EXPECT_EQ(v.attempt, n);
        // A retry is due at its exact time and not a millisecond before.
        EXPECT_TRUE(retries.due(now + step.after - 1ms).empty());
        EXPECT_EQ(retries.due(now + step.after), Ids{730});
        EXPECT_TRUE(retries.due(now + step.after + 1h).empty()) << "given once";
        now += step.after;
    }
    EXPECT_EQ(retries.init_failed(730, now, now + 1s).kind, V::not_retried) << "given up";
}

// The order matters: a run of 31 s takes 730 out of the batch, so its later failure after 1 s is
// not retried either. Game 570 is judged on its own.
TEST(ResumeRetries, OnlyEarlyFailuresOfTheBatchAreRetried) {
    using V = ResumeRetries::Verdict;
    ResumeRetries retries{ResumeTimings{}};
    retries.begin({730, 570});
    EXPECT_EQ(retries.init_failed(440, t0, t0 + 1s).kind, V::not_retried) << "not resumed";
    EXPECT_EQ(retries.init_failed(730, t0, t0 + 31s).kind, V::not_retried) << "ran too long";
    EXPECT_EQ(retries.init_failed(730, t0, t0 + 1s).kind, V::not_retried)
        << "out of the batch once it ran long";
    EXPECT_EQ(retries.init_failed(570, t0, t0 + 1s).kind, V::retry);
    // Drops both the retry already pending for 570 and the batch itself, which the two checks
    // below tell apart.
    retries.clear();
    EXPECT_TRUE(retries.due(t0 + 1h).empty());
    EXPECT_EQ(retries.init_failed(570, t0, t0 + 1s).kind, V::not_retried);
}

}  // namespace
}  // namespace tw
