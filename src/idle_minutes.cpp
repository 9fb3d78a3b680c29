/*
 * Keeps, for each idling game, the time from which its minutes are still unwritten, and hands that
 * span to the settings as fractional minutes when the game stops or a save happens. save_due() and
 * save() both go through write_locked(), while goal_now() adds the unwritten span to the stored
 * figure without writing it. One mutex guards the maps and the last save time.
 */
#include "idle_minutes.h"

#include <algorithm>
#include <utility>

#include "platform/clock.h"

namespace tw {

IdleMinutes::IdleMinutes(SettingsHandle settings, Clock steady)
    : settings_(std::move(settings)),
      steady_(steady ? std::move(steady) : Clock(platform::steady_ms)) {}

void IdleMinutes::write_locked(std::uint64_t now) {
    std::map<std::uint32_t, double> minutes;
    for (auto& [appid, since] : since_) {
        if (now > since) minutes[appid] = static_cast<double>(now - since) / 60'000.0;
        // Moving the start up to now keeps a span from being added twice: 30,000 to 120,000 counts
        // as 1.5 minutes once. A clock reading earlier than the start leaves it alone.
        since = std::max(since, now);
    }
    last_save_ = now;
    if (settings_ && !minutes.empty()) settings_->add_idled_minutes(minutes);
}

void IdleMinutes::idling_now(const std::vector<std::uint32_t>& appids) {
    std::lock_guard lock(mutex_);
    const std::uint64_t now = steady_();
    std::map<std::uint32_t, double> stopped;
    for (auto it = since_.begin(); it != since_.end();) {
        if (std::find(appids.begin(), appids.end(), it->first) != appids.end()) {
            ++it;
            continue;
        }
        if (now > it->second) stopped[it->first] = static_cast<double>(now - it->second) / 60'000.0;
        it = since_.erase(it);
    }
    if (settings_ && !stopped.empty()) settings_->add_idled_minutes(stopped);
    // With no game left running, the save interval starts afresh; otherwise newcomers join the
    // current one.
    if (since_.empty()) last_save_ = now;
    for (std::uint32_t appid : appids) since_.try_emplace(appid, now);
}

bool IdleMinutes::save_due() {
    std::lock_guard lock(mutex_);
    const std::uint64_t now = steady_();
    // A reading below last_save_ counts as due, so the unsigned subtraction cannot wrap.
    if (since_.empty() || (now >= last_save_ && now - last_save_ < kSaveEveryMs)) return false;
    write_locked(now);
    return true;
}

void IdleMinutes::save() {
    std::lock_guard lock(mutex_);
    write_locked(steady_());
}

std::optional<GameGoal> IdleMinutes::goal_now(std::uint32_t appid) const {
    if (!settings_) return std::nullopt;
    // Held across both reads, so that no write here moves minutes from since_ into the settings in
    // between.
    std::lock_guard lock(mutex_);
    auto goal = settings_->goal(appid);
    if (!goal) return std::nullopt;
    if (auto it = since_.find(appid); it != since_.end() && goal->max_idle_minutes > 0) {
        const std::uint64_t now = steady_();
        if (now > it->second) goal->idled_minutes = idled_minutes_now(*goal, now - it->second);
    }
    return goal;
}

void IdleMinutes::set_played(std::uint32_t appid, std::uint64_t minutes) {
    std::lock_guard lock(mutex_);
    played_[appid] = minutes;
}

std::optional<std::uint64_t> IdleMinutes::played(std::uint32_t appid) const {
    std::lock_guard lock(mutex_);
    auto it = played_.find(appid);
    if (it == played_.end()) return std::nullopt;
    return it->second;
}

}  // namespace tw
