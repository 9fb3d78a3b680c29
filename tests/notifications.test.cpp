// Which idle events become desktop notifications, with what text, and when
// one is held back.
#include "notifications.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

using Kind = IdleEvent::Kind;

// Feeds hand-made idle events to the two halves of the notification code. notification_for turns
// one event into an id, a title and a body, or into nothing when no game is concerned.
// NotificationPolicy::decide also takes the window's visibility and a time in milliseconds, and
// remembers earlier calls, so its tests are tables of steps that must run in order on one policy.
// The small builders below keep those tables short.
IdleEvent steam_closed(std::vector<std::string> names, bool resumes = false) {
    IdleEvent e;
    e.kind = Kind::steam_closed;
    for (auto& n : names) e.games.push_back({std::move(n), {}});
    e.resumes = resumes;
    return e;
}

// Each pair is a game and the reason its worker ended; an empty reason leaves the bare name in the
// body, without a colon.
IdleEvent worker_failed(std::vector<std::pair<std::string, std::string>> games) {
    IdleEvent e;
    e.kind = Kind::worker_failed;
    for (auto& [name, why] : games) e.games.push_back({name, why});
    return e;
}

IdleEvent limit(LimitReason reason, std::vector<std::string> names) {
    IdleEvent e;
    e.kind = Kind::time_limit;
    e.reason = reason;
    // Both limits are always filled in, and the reason decides which one the text quotes: 90
    // minutes as 1 小时 30 分钟, or 100 hours of play time.
    e.limits = TimeLimits{90, 100};
    for (auto& n : names) e.games.push_back({std::move(n), {}});
    return e;
}

// The second string of a pair is here a whole sentence that already names the game, so the body
// joins these sentences without putting the names in front.
IdleEvent goals(std::vector<std::pair<std::string, std::string>> games) {
    IdleEvent e = worker_failed(std::move(games));
    e.kind = Kind::goal_reached;
    return e;
}

TEST(Notifications, TextsNameTheGamesAndTheCause) {
    struct Case {
        const char* what;
        IdleEvent event;
        std::optional<Notification> expected;
    };
    // When more than three games are listed, the number at the end is the total, not the
    // remainder: five failed workers give A, B, C and then 5, not 2. A closed client gives only a
    // count and no names.
    const Case cases[] = {
        {"client closed", steam_closed({"A", "B", "C"}),
         Notification{"steam-closed", "Steam 客户端已关闭",
                      "已停止挂机（3 个游戏）。请重新打开并登录 Steam。"}},
        {"client closed, resume waits", steam_closed({"A"}, true),
         Notification{"steam-closed", "Steam 客户端已关闭",
                      "已停止挂机（1 个游戏）。Steam 重新打开后将自动恢复挂机。"}},
        {"client closed while nothing idled", steam_closed({}), std::nullopt},
        {"one worker", worker_failed({{"Portal 2", "SteamAPI_Init 失败"}}),
         Notification{"worker-failed", "挂机进程已退出", "Portal 2：SteamAPI_Init 失败"}},
        {"worker without a reason", worker_failed({{"Portal 2", ""}}),
         Notification{"worker-failed", "挂机进程已退出", "Portal 2"}},
        {"many workers: three named, the rest counted",
         worker_failed({{"A", "x"}, {"B", "y"}, {"C", "z"}, {"D", "w"}, {"E", "v"}}),
         Notification{"worker-failed", "挂机进程已退出", "A：x；B：y；C：z等 5 个游戏"}},
        {"duration limit", limit(LimitReason::duration, {"A", "B"}),
         Notification{"time-limit", "已达到挂机时长上限",
                      "已挂机 1 小时 30 分钟（设定时长），已停止挂机：A、B"}},
        {"play-time limit", limit(LimitReason::playtime, {"Dota 2"}),
         Notification{"time-limit", "已达到挂机时长上限",
                      "游戏时长已达 100 小时（设定上限），已停止挂机：Dota 2"}},
        {"limit without games", limit(LimitReason::playtime, {}), std::nullopt},
        {"two goals: their run-log lines",
         goals({{"Portal 2", "Portal 2 游戏时长已达目标 20 小时，停止挂机"},
                {"Dota 2", "Dota 2 已挂机满目标 90 分钟，停止挂机"}}),
         Notification{
             "goal-reached", "已达到游戏目标",
             "Portal 2 游戏时长已达目标 20 小时，停止挂机；Dota 2 已挂机满目标 90 分钟，停止挂机"}},
    };
    // Compares whole optionals, so an expected nullopt fails if a notification does appear.
    for (const auto& c : cases) EXPECT_EQ(notification_for(c.event), c.expected) << c.what;
}

// Sequences of events as the application sees them: (event, window
// visible, time) -> the id of the notification shown, or "" for none.
TEST(Notifications, PolicyShowsEachEventOnceAndNoneWhileVisible) {
    struct Step {
        IdleEvent event;
        bool visible;
        std::uint64_t at;
        const char* shown;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // Taken from the policy, so the steps stay on the edge if the value changes: the same news is
    // still held back at quiet - 1 after it was told, and told again at exactly quiet.
    const std::uint64_t quiet = NotificationPolicy::kRepeatQuietMs;
    // What counts as the same news depends on the games as well as the kind. Once B has joined A,
    // another failure of A is already covered and gives nothing. An event that arrives while the
    // window is visible must not count as told: if it did, the one at 90'001 would be taken for a
    // repeat, 1 ms later, and be lost.
    const Case cases[] = {
        {"hidden window: each kind once",
         {{steam_closed({"A"}), false, 1000, "steam-closed"},
          {worker_failed({{"A", "x"}}), false, 1100, "worker-failed"},
          {limit(LimitReason::duration, {"A"}), false, 1200, "time-limit"}}},
        {"visible window: none, and nothing held over for later",
         {{steam_closed({"A"}), true, 1000, ""},
          {worker_failed({{"A", "x"}}), true, 1000, ""},
          {steam_closed({"A"}), false, 2000, "steam-closed"}}},
        {"the same news again soon is held back, later it is told",
         {{worker_failed({{"A", "x"}}), false, 1000, "worker-failed"},
          {worker_failed({{"A", "x"}}), false, 1000 + quiet - 1, ""},
          {worker_failed({{"A", "x"}}), false, 1000 + quiet, "worker-failed"}}},
        {"different news of the same kind is told at once",
         {{worker_failed({{"A", "x"}}), false, 1000, "worker-failed"},
          {worker_failed({{"B", "x"}}), false, 1001, "worker-failed"}}},
        {"a game already named by the notification on screen adds nothing",
         {{worker_failed({{"A", "x"}}), false, 1000, "worker-failed"},
          {worker_failed({{"B", "x"}}), false, 1001, "worker-failed"},
          {worker_failed({{"A", "x"}}), false, 1002, ""}}},
        {"a news held back while visible does not count as told",
         {{steam_closed({"A"}), false, 1000, "steam-closed"},
          {steam_closed({"A"}), true, 90'000, ""},
          {steam_closed({"A"}), false, 90'001, "steam-closed"}}},
        {"events without games are never told",
         {{steam_closed({}), false, 1000, ""},
          {limit(LimitReason::playtime, {}), false, 1000, ""}}},
    };
    for (const auto& c : cases) {
        // A new policy for each case, because what one case has told would otherwise hold back
        // events in the next.
        NotificationPolicy policy;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            const auto n = policy.decide(s.event, s.visible, s.at);
            // No notification becomes an empty string, to match the "" in the table. The step
            // number is in the message because a wrong result often stems from an earlier step.
            EXPECT_EQ(n ? n->id : std::string(), s.shown) << c.what << ", step " << i;
        }
    }
}

// Failures of one kind that come within 10 s of each other make one
// notification: each later one names every game so far and replaces the
// one before (same id). A pause of 10 s, another limit, or the page on
// screen in between starts afresh.
TEST(Notifications, EventsCloseTogetherAreToldAsOne) {
    // The pause is counted from the latest event, not the first. C comes gather - 1 after B and
    // still joins, although more than gather has passed since A. D comes gather + 1 after C and
    // stands alone.
    const std::uint64_t gather = NotificationPolicy::kGatherMs;
    struct Step {
        IdleEvent event;
        bool visible;
        std::uint64_t at;
        const char* body;  // "" for none shown
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // Limits are gathered by reason, not just by kind: the two play-time events merge, while the
    // duration event 1 s later gets a text of its own. An event seen on the visible page ends the
    // group, so C is told without A, and B is never told. Two closings of the client add up to a
    // count of 2.
    const Case cases[] = {
        {"workers failing one after another",
         {{worker_failed({{"A", "x"}}), false, 1000, "A：x"},
          {worker_failed({{"B", "y"}}), false, 4000, "A：x；B：y"},
          {worker_failed({{"C", "z"}}), false, 4000 + gather - 1, "A：x；B：y；C：z"},
          {worker_failed({{"D", "w"}}), false, 4000 + 2 * gather, "D：w"}}},
        {"more than three gathered: the rest counted",
         {{worker_failed({{"A", "x"}, {"B", "x"}}), false, 0, "A：x；B：x"},
          {worker_failed({{"C", "x"}, {"D", "x"}}), false, 10, "A：x；B：x；C：x等 4 个游戏"}}},
        {"limits gathered, another limit told apart",
         {{limit(LimitReason::playtime, {"A"}), false, 0,
           "游戏时长已达 100 小时（设定上限），已停止挂机：A"},
          {limit(LimitReason::playtime, {"B"}), false, 2000,
           "游戏时长已达 100 小时（设定上限），已停止挂机：A、B"},
          {limit(LimitReason::duration, {"C"}), false, 3000,
           "已挂机 1 小时 30 分钟（设定时长），已停止挂机：C"}}},
        {"the page on screen in between starts afresh",
         {{worker_failed({{"A", "x"}}), false, 1000, "A：x"},
          {worker_failed({{"B", "y"}}), true, 2000, ""},
          {worker_failed({{"C", "z"}}), false, 3000, "C：z"}}},
        {"client closing twice: the games of both",
         {{steam_closed({"A"}), false, 0, "已停止挂机（1 个游戏）。请重新打开并登录 Steam。"},
          {steam_closed({"B"}), false, 5000, "已停止挂机（2 个游戏）。请重新打开并登录 Steam。"}}},
    };
    for (const auto& c : cases) {
        NotificationPolicy policy;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            const auto n = policy.decide(s.event, s.visible, s.at);
            // The body is compared here, not the id, since gathered notifications share one id and
            // only the body shows which games were merged.
            EXPECT_EQ(n ? n->body : std::string(), s.body) << c.what << ", step " << i;
        }
    }
}

}  // namespace
}  // namespace tw
