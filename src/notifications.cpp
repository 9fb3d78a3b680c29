#include "notifications.h"

#include <algorithm>

namespace tw {

namespace {

// Beyond this many games a notification only counts the rest.
constexpr std::size_t kNamedGames = 3;

template <class F>
std::string list_games(const std::vector<IdleEvent::Game>& games, std::string_view sep, F item) {
    std::string out;
    const std::size_t named = std::min(games.size(), kNamedGames);
    for (std::size_t i = 0; i < named; ++i) {
        if (i > 0) out += sep;
        out += item(games[i]);
    }
    if (games.size() > named) {
        out += "等 " + std::to_string(games.size()) + " 个游戏";
    }
    return out;
}

std::string game_name(const IdleEvent::Game& g) {
    return g.name;
}

Notification steam_closed(const IdleEvent& e) {
    std::string body = "已停止挂机（" + std::to_string(e.games.size()) + " 个游戏）。";
    body += e.resumes ? "Steam 重新打开后将自动恢复挂机。" : "请重新打开并登录 Steam。";
    return {"steam-closed", "Steam 客户端已关闭", body};
}

Notification worker_failed(const IdleEvent& e) {
    std::string body = list_games(e.games, "；", [](const IdleEvent::Game& g) {
        return g.detail.empty() ? g.name : g.name + "：" + g.detail;
    });
    return {"worker-failed", "挂机进程已退出", body};
}

Notification time_limit(const IdleEvent& e) {
    std::string body;
    if (e.reason == LimitReason::duration) {
        body = "已挂机 " + duration_text(e.limits.stop_after_minutes) + "（设定时长），";
    } else {
        body = "游戏时长已达 " + std::to_string(e.limits.stop_at_hours) + " 小时（设定上限），";
    }
    body += "已停止挂机：" + list_games(e.games, "、", game_name);
    return {"time-limit", "已达到挂机时长上限", body};
}

}  // namespace

std::optional<Notification> notification_for(const IdleEvent& event) {
    if (event.games.empty()) return std::nullopt;
    switch (event.kind) {
        case IdleEvent::Kind::steam_closed:
            return steam_closed(event);
        case IdleEvent::Kind::worker_failed:
            return worker_failed(event);
        case IdleEvent::Kind::time_limit:
            return time_limit(event);
    }
    return std::nullopt;
}

std::optional<Notification> NotificationPolicy::decide(const IdleEvent& event, bool window_visible,
                                                       std::uint64_t now_ms) {
    // The page shows everything itself while it is on screen.
    if (window_visible) return std::nullopt;
    std::optional<Notification> n = notification_for(event);
    if (!n) return std::nullopt;
    auto same_id = std::find_if(shown_.begin(), shown_.end(),
                                [&](const Shown& s) { return s.notification.id == n->id; });
    if (same_id != shown_.end()) {
        // The very same news again soon after (a retry that failed the
        // same way, a client that flaps) is not told twice.
        if (same_id->notification == *n && now_ms >= same_id->at_ms &&
            now_ms - same_id->at_ms < kRepeatQuietMs) {
            return std::nullopt;
        }
        *same_id = Shown{*n, now_ms};
    } else {
        shown_.push_back(Shown{*n, now_ms});
    }
    return n;
}

}  // namespace tw
