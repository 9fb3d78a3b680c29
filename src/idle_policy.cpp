/*
 * Decides which games may start, which must stop and what is resumed, while the caller does the
 * starting and stopping. before_start() filters and caps a request, session_started() and
 * idling_now() then record what runs, and due_stops() holds that record against the limits. Play
 * time is the highest of the figure read, an estimate from earlier idling and the count of the
 * current run. Nothing here locks its own state, so calls must not overlap.
 */
#include "idle_policy.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "messages.h"
#include "platform/clock.h"

namespace tw {

namespace {
constexpr std::uint64_t kPlaytimeEveryMs = 60'000;
}

IdlePolicy::IdlePolicy(SettingsHandle settings, std::shared_ptr<PlaytimeCache> cache, Clock wall,
                       PlaytimeReader reader, Clock steady)
    : settings_(std::move(settings)),
      cache_(std::move(cache)),
      wall_(std::move(wall)),
      reader_(std::move(reader)),
      steady_(steady ? std::move(steady) : Clock(platform::steady_ms)) {
    if (!reader_) {
        // std::function needs a copyable target, hence the shared_ptr; it also keeps one
        // PlaytimeFiles alive from read to read.
        reader_ = [files = std::make_shared<PlaytimeFiles>()](
                      const std::filesystem::path& folder, std::optional<std::uint32_t> account) {
            return files->read(folder, account);
        };
    }
}

Settings IdlePolicy::settings() const {
    return settings_ ? settings_->get() : Settings{};
}

std::optional<std::string> IdlePolicy::fill_playtime(const std::filesystem::path& steam_folder,
                                                     std::vector<GameInfo>& games,
                                                     std::optional<std::uint32_t> active_account) {
    PlaytimeRead got = reader_(steam_folder, active_account);
    std::optional<std::string> line;
    switch (got.outcome) {
        case PlaytimeRead::Outcome::read:
            playtime_ = std::move(got.playtime);
            failure_ = PlaytimeFailure::none;
            break;
        case PlaytimeRead::Outcome::unchanged:
            break;
        case PlaytimeRead::Outcome::failed:
            // A good read or an absent file resets failure_ to none, so the same reason is
            // reported again if it comes back later.
            if (got.failure != failure_) line = playtime_failure_message(got.failure);
            failure_ = got.failure;
            break;
        case PlaytimeRead::Outcome::none:
            playtime_.clear();
            failure_ = PlaytimeFailure::none;
            break;
    }
    // Set after a failed read too, so the next try waits the full interval instead of coming at
    // the next step.
    playtime_read_at_ = steady_();
    if (cache_) cache_->store(playtime_, wall_());
    apply_playtime(games, playtime_);
    return line;
}

bool IdlePolicy::playtime_due() const {
    const std::uint64_t now = steady_();
    // Due at once when nothing was read yet or the clock reads earlier than the last read; the
    // latter test also guards the unsigned subtraction.
    return !idled_.empty() && (!playtime_read_at_ || now < *playtime_read_at_ ||
                               now - *playtime_read_at_ >= kPlaytimeEveryMs);
}

// Takes the maximum, not a sum, because the sources overlap: with 100 minutes at the start and
// 150,000 ms idled, the run gives 102, and a file that later says 102 changes nothing. Part
// minutes are dropped.
std::uint64_t IdlePolicy::minutes_played(std::uint32_t appid) const {
    std::uint64_t minutes = 0;
    if (auto it = playtime_.find(appid); it != playtime_.end()) minutes = it->second.minutes;
    if (auto it = estimated_.find(appid); it != estimated_.end())
        minutes = std::max(minutes, it->second);
    const std::uint64_t now = steady_();
    for (const auto& g : idled_) {
        if (g.appid != appid) continue;
        const std::uint64_t idled = now > g.started_at_ms ? (now - g.started_at_ms) / 60'000 : 0;
        minutes = std::max(minutes, std::uint64_t{g.minutes_at_start} + idled);
    }
    return minutes;
}

void IdlePolicy::remember_estimates() {
    // minutes_played() already takes the old estimate into account, so an estimate never goes
    // down.
    for (const auto& g : idled_) estimated_[g.appid] = minutes_played(g.appid);
}

std::uint64_t IdlePolicy::session_elapsed() const {
    const std::uint64_t now = steady_();
    return session_started_ && now > *session_started_ ? now - *session_started_ : 0;
}

bool IdlePolicy::session_over(const TimeLimits& limits) const {
    if (limits.stop_after_minutes == 0 || !session_started_) return false;
    // Whole minutes are compared: with a limit of 60, 3,599,999 ms gives 59 and goes on, 3,600,000
    // ms gives 60 and is over.
    return session_elapsed() / 60'000 >= limits.stop_after_minutes;
}

StartPlan IdlePolicy::before_start(const std::vector<std::uint32_t>& appids,
                                   const std::vector<std::uint32_t>& running, bool resumed) {
    resume_.cancel();
    const Settings s = settings();
    const TimeLimits limits{s.stop_after_minutes, s.stop_at_hours};
    StartPlan plan;
    if (resumed && session_over(limits)) {
        plan.past_limit_log = tr(Msg::log_duration_limit_no_resume,
                                 {{"duration", duration_text(limits.stop_after_minutes)}});
        return plan;
    }
    std::vector<std::uint32_t> startable;
    for (std::uint32_t appid : appids) {
        // A limit of 0 hours is off, and 2 hours stops at 120 minutes. Widening before the
        // multiplication keeps a large limit from overflowing 32 bits.
        const bool past = limits.stop_at_hours != 0 &&
                          minutes_played(appid) >= std::uint64_t{limits.stop_at_hours} * 60;
        if (!past) {
            startable.push_back(appid);
        } else if (std::find(plan.past_limit.begin(), plan.past_limit.end(), appid) ==
                   plan.past_limit.end()) {
            plan.past_limit.push_back(appid);
        }
    }
    if (!plan.past_limit.empty())
        plan.past_limit_log = past_playtime_limit_message(plan.past_limit, limits);
    // Assigns only the CappedIdleList base, so past_limit and its log line, filled above, stay as
    // they are.
    static_cast<CappedIdleList&>(plan) = cap_idle_list_beside(startable, running);
    return plan;
}

void IdlePolicy::session_started(bool resumed) {
    // A resumed start with no session on record, as in a fresh run of the program, begins one now.
    if (!resumed || !session_started_) session_started_ = steady_();
}

std::optional<std::uint64_t> IdlePolicy::session_started_at() const {
    if (!session_started_) return std::nullopt;
    const std::uint64_t elapsed = session_elapsed();
    const std::uint64_t wall = wall_();
    return wall > elapsed ? wall - elapsed : 0;
}

void IdlePolicy::idling_now(const std::vector<std::uint32_t>& appids) {
    // Must come before idled_ is replaced: a game dropped here keeps its minutes in estimated_,
    // and minutes_played() gives them back as its starting figure if it idles again.
    remember_estimates();
    const std::uint64_t now = steady_();
    std::vector<IdledGame> next;
    for (std::uint32_t appid : appids) {
        auto same = [&](const IdledGame& g) { return g.appid == appid; };
        if (std::any_of(next.begin(), next.end(), same)) continue;
        auto it = std::find_if(idled_.begin(), idled_.end(), same);
        if (it != idled_.end()) {
            // Copied whole, so a game that goes on idling keeps its start time and starting
            // minutes.
            next.push_back(*it);
            continue;
        }
        const std::uint64_t played = minutes_played(appid);
        // minutes_at_start holds 32 bits, so a larger figure is held at the maximum instead of
        // wrapping.
        next.push_back(
            {appid, now, static_cast<std::uint32_t>(std::min<std::uint64_t>(played, UINT32_MAX))});
    }
    idled_ = std::move(next);
}

void IdlePolicy::remember(const std::vector<std::uint32_t>& appids) {
    if (settings_ && settings_->get().resume_appids != appids) settings_->set_resume_appids(appids);
}

void IdlePolicy::stopped() {
    resume_.cancel();
    // An empty list ends every game by the usual path, which saves the estimates first.
    idling_now({});
    session_started_.reset();
    remember({});
}

void IdlePolicy::cleared() {
    resume_.cancel();
    idled_.clear();
    session_started_.reset();
    if (settings_) settings_->reset();
}

std::optional<ResumeStart> IdlePolicy::at_start(bool steam_running) {
    const Settings s = settings();
    // Has to run before waiting() is asked below, since this call may leave the plan waiting for
    // the client.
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

// session_started_ is left set, so a resumed start goes on counting toward the duration limit.
// Estimates are saved before the list is emptied, as the games count as new when they return.
void IdlePolicy::steam_gone(const std::vector<std::uint32_t>& idling) {
    // The list stays remembered: a restart resumes it as well.
    resume_.steam_gone(settings().resume, idling);
    remember_estimates();
    idled_.clear();
}

// Only reports: the games stay in idled_ until the caller has stopped them and passes the
// remaining list to idling_now(). The three vectors are filled together, so one index fits all.
IdlePolicy::LimitStops IdlePolicy::due_stops() const {
    const Settings s = settings();
    const TimeLimits limits{s.stop_after_minutes, s.stop_at_hours};
    LimitStops out;
    out.limits = limits;
    if (!limits.any()) return out;
    for (const auto& stop :
         due_limit_stops(limits, session_started_, idled_, playtime_, steady_())) {
        out.appids.push_back(stop.appid);
        out.log.push_back(limit_stop_message(stop, limits));
        out.reasons.push_back(stop.reason);
    }
    return out;
}

}  // namespace tw
