#include "idle_policy.h"

#include <algorithm>
#include <utility>

namespace tw {

namespace {
constexpr std::uint64_t kPlaytimeEveryMs = 60'000;
}

IdlePolicy::IdlePolicy(SettingsHandle settings, std::shared_ptr<PlaytimeCache> cache, Clock clock,
                       PlaytimeReader reader)
    : settings_(std::move(settings)),
      cache_(std::move(cache)),
      clock_(std::move(clock)),
      reader_(std::move(reader)) {}

Settings IdlePolicy::settings() const {
    return settings_ ? settings_->get() : Settings{};
}

void IdlePolicy::fill_playtime(const std::filesystem::path& steam_folder,
                               std::vector<GameInfo>& games) {
    playtime_ = reader_(steam_folder);
    playtime_read_at_ = clock_();
    if (cache_) cache_->store(playtime_, playtime_read_at_);
    apply_playtime(games, playtime_);
}

bool IdlePolicy::playtime_due() const {
    const std::uint64_t now = clock_();
    return !idled_.empty() &&
           (now < playtime_read_at_ || now - playtime_read_at_ >= kPlaytimeEveryMs);
}

CappedIdleList IdlePolicy::before_start(const std::vector<std::uint32_t>& appids) {
    resume_.cancel();
    return cap_idle_list(appids);
}

void IdlePolicy::idling_now(const std::vector<std::uint32_t>& appids) {
    const std::uint64_t now = clock_();
    std::vector<IdledGame> next;
    for (std::uint32_t appid : appids) {
        auto same = [&](const IdledGame& g) { return g.appid == appid; };
        if (std::any_of(next.begin(), next.end(), same)) continue;
        auto it = std::find_if(idled_.begin(), idled_.end(), same);
        if (it != idled_.end()) {
            next.push_back(*it);
            continue;
        }
        auto known = playtime_.find(appid);
        next.push_back({appid, now, known == playtime_.end() ? 0u : known->second.minutes});
    }
    idled_ = std::move(next);
}

void IdlePolicy::remember(const std::vector<std::uint32_t>& appids) {
    if (settings_ && settings_->get().resume_appids != appids) settings_->set_resume_appids(appids);
}

void IdlePolicy::stopped() {
    resume_.cancel();
    idling_now({});
    remember({});
}

void IdlePolicy::cleared() {
    resume_.cancel();
    idled_.clear();
    if (settings_) settings_->reset();
}

std::optional<ResumeStart> IdlePolicy::at_start(bool steam_running) {
    const Settings s = settings();
    auto start = resume_.at_start(s.resume, s.resume_appids, steam_running);
    // Nothing idles yet. Unless the list is being resumed (now or once the
    // client appears), it is forgotten: a later start resumes what idled
    // when this run ended, not what an earlier one idled.
    if (!start && !resume_.waiting() && settings_) settings_->set_resume_appids({});
    return start;
}

std::optional<ResumeStart> IdlePolicy::steam_appeared() {
    // The setting may have been turned off while the plan waited.
    if (!settings().resume) {
        resume_.cancel();
        return std::nullopt;
    }
    return resume_.steam_appeared();
}

void IdlePolicy::steam_gone(const std::vector<std::uint32_t>& idling) {
    // The list stays remembered: a restart resumes it as well.
    resume_.steam_gone(settings().resume, idling);
    idled_.clear();
}

IdlePolicy::LimitStops IdlePolicy::due_stops() const {
    const Settings s = settings();
    const TimeLimits limits{s.stop_after_minutes, s.stop_at_hours};
    LimitStops out;
    out.limits = limits;
    if (!limits.any()) return out;
    for (const auto& stop :
         due_limit_stops(limits, session_started_, idled_, playtime_, clock_())) {
        out.appids.push_back(stop.appid);
        out.log.push_back(limit_stop_message(stop, limits));
        out.reasons.push_back(stop.reason);
    }
    return out;
}

}  // namespace tw
