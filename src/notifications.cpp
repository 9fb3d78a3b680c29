/*
 * Turns an idling event into a titled text and decides whether the desktop gets to see it. The
 * decision first words the event on its own, and the resulting id finds the record of what was
 * last told under that id. An event close behind a similar one is merged with the games already
 * gathered and worded again from the merged event. That final text is compared with the last one
 * returned, so repeats stay quiet. The records live in the policy object and have no lock of their
 * own.
 */
#include "notifications.h"

#include <algorithm>

#include "messages.h"
namespace tw {

namespace {

// Beyond this many games a notification only counts the rest.
constexpr std::size_t kNamedGames = 3;

// The count given to the closing message is the size of the whole list: with five games, three are
// joined by sep and count is 5. With three or fewer, nothing is appended.
template <class F>
std::string list_games(const std::vector<IdleEvent::Game>& games, std::string_view sep, F item) {
    std::string out;
    const std::size_t named = std::min(games.size(), kNamedGames);
    for (std::size_t i = 0; i < named; ++i) {
        if (i > 0) out += sep;
        out += item(games[i]);
    }
    if (games.size() > named) {
        out += tr(Msg::notify_more_games, {{"count", games.size()}});
    }
    return out;
}

std::string game_name(const IdleEvent::Game& g) {
    return g.name;
}

Notification steam_closed(const IdleEvent& e) {
    std::string body = tr(Msg::notify_steam_closed_body, {{"count", e.games.size()}});
    body += tr(e.resumes ? Msg::notify_steam_closed_resumes : Msg::notify_steam_closed_reopen);
    return {"steam-closed", tr(Msg::notify_steam_closed_title), body};
}

// A game without a recorded error appears by name alone, so the text has no empty error part.
Notification worker_failed(const IdleEvent& e) {
    std::string body =
        list_games(e.games, tr(Msg::notify_worker_failed_separator), [](const IdleEvent::Game& g) {
            return g.detail.empty() ? g.name
                                    : tr(Msg::notify_worker_failed_game,
                                         {{"game", g.name}, {"error", g.detail}});
        });
    return {"worker-failed", tr(Msg::notify_worker_failed_title), body};
}

Notification time_limit(const IdleEvent& e) {
    const std::string games = list_games(e.games, tr(Msg::notify_game_separator), game_name);
    const std::string body =
        e.reason == LimitReason::duration
            ? tr(Msg::notify_time_limit_duration,
                 {{"duration", duration_text(e.limits.stop_after_minutes)}, {"games", games}})
            : tr(Msg::notify_time_limit_playtime,
                 {{"hours", e.limits.stop_at_hours}, {"games", games}});
    return {"time-limit", tr(Msg::notify_time_limit_title), body};
}

// The detail replaces the name here, since it already is a full line about the goal; the name
// stands in when there is none.
Notification goal_reached(const IdleEvent& e) {
    return {"goal-reached", tr(Msg::notify_goal_title),
            list_games(e.games, tr(Msg::notify_goal_separator), [](const IdleEvent::Game& g) {
                return g.detail.empty() ? g.name : g.detail;
            })};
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
        case IdleEvent::Kind::goal_reached:
            return goal_reached(event);
    }
    return std::nullopt;
}

namespace {

// Whether `later` may be told together with `earlier` in one notification.
bool same_kind(const IdleEvent& earlier, const IdleEvent& later) {
    if (earlier.kind != later.kind) return false;
    // One text names one limit.
    if (later.kind == IdleEvent::Kind::time_limit) {
        // Both values are compared, including the one the text leaves out, so changed settings
        // also start a new list.
        return earlier.reason == later.reason &&
               earlier.limits.stop_after_minutes == later.limits.stop_after_minutes &&
               earlier.limits.stop_at_hours == later.limits.stop_at_hours;
    }
    return true;
}

// `earlier` with the games of `later` that it does not name yet; the rest
// of `later` (whether idling resumes) is the newer news.
IdleEvent gathered(const IdleEvent& earlier, const IdleEvent& later) {
    IdleEvent out = later;
    // Earlier games stay in front, and because only the first few are named, a newcomer may show
    // up only in the count.
    out.games = earlier.games;
    for (const auto& g : later.games) {
        // The same name with another detail is a new entry: one worker failing for two different
        // reasons is listed twice.
        const bool known = std::any_of(out.games.begin(), out.games.end(), [&](const auto& o) {
            return o.name == g.name && o.detail == g.detail;
        });
        if (!known) out.games.push_back(g);
    }
    return out;
}

}  // namespace

std::optional<Notification> NotificationPolicy::decide(const IdleEvent& event, bool window_visible,
                                                       std::uint64_t now_ms) {
    std::optional<Notification> first = notification_for(event);
    if (!first) return std::nullopt;
    auto same_id = std::find_if(shown_.begin(), shown_.end(),
                                [&](const Shown& s) { return s.notification.id == first->id; });
    // The page shows everything itself while it is on screen; what it
    // showed is not gathered into a later notification.
    if (window_visible) {
        // Only the gathering ends here. The last text and its time stay, so an identical
        // notification can still be held back after the window is hidden.
        if (same_id != shown_.end()) same_id->last_event_ms.reset();
        return std::nullopt;
    }
    if (same_id == shown_.end()) {
        shown_.push_back(Shown{*first, now_ms, event, now_ms});
        return first;
    }
    Shown& before = *same_id;
    IdleEvent told = event;
    // The window runs from the latest event, not the first: events at 0, 9,000 and 18,000 ms all
    // join, while a gap of exactly 10,000 ms starts afresh.
    if (before.last_event_ms && now_ms >= *before.last_event_ms &&
        now_ms - *before.last_event_ms < kGatherMs && same_kind(before.gathered, event)) {
        told = gathered(before.gathered, event);
    }
    // This has a value, because told holds at least the games of event, or the earlier ones, and
    // neither list is empty.
    std::optional<Notification> n = notification_for(told);
    // Stored even if the text is then held back, so the next event still builds on it.
    before.gathered = std::move(told);
    before.last_event_ms = now_ms;
    // The very same news again soon after (a retry that failed the same
    // way, a client that flaps) is not told twice.
    if (before.notification == *n && now_ms >= before.at_ms &&
        now_ms - before.at_ms < kRepeatQuietMs) {
        return std::nullopt;
    }
    // Reached only when something is shown. A held-back repeat leaves at_ms alone, so a steady
    // repeat is told again once 60,000 ms have passed since the last showing.
    before.notification = *n;
    before.at_ms = now_ms;
    return n;
}

}  // namespace tw
