/*
 * Decides when games that were idling are started again, but starts nothing itself: each method
 * returns the games or a verdict for the caller to act on. ResumePlan keeps a list until the
 * client appears, LoginWait holds a start until login or a deadline, and ResumeRetries counts the
 * early failures of a batch. The current time is passed in, so the caller has to ask due again as
 * time goes by.
 */
#include "resume.h"

#include <utility>

#include "messages.h"

namespace tw {

std::optional<ResumeStart> ResumePlan::at_start(bool enabled,
                                                const std::vector<std::uint32_t>& saved,
                                                bool steam_running) {
    pending_.clear();
    if (!enabled || saved.empty()) return std::nullopt;
    if (!steam_running) {
        pending_ = saved;
        return std::nullopt;
    }
    return ResumeStart{saved, tr(Msg::log_resume, {{"count", saved.size()}})};
}

std::optional<ResumeStart> ResumePlan::steam_appeared() {
    if (pending_.empty()) return std::nullopt;
    std::vector<std::uint32_t> appids = std::move(pending_);
    // A moved-from vector has no promised content; clearing it makes sure that waiting() turns
    // false and the list is given out once.
    pending_.clear();
    std::string log = tr(Msg::log_resume_steam_started, {{"count", appids.size()}});
    return ResumeStart{std::move(appids), std::move(log)};
}

void ResumePlan::steam_gone(bool enabled, const std::vector<std::uint32_t>& idling) {
    // With the setting off or nothing idling, a list that already waits is left as it is.
    if (enabled && !idling.empty()) pending_ = idling;
}

std::string ResumePlan::waiting_log() const {
    if (pending_.empty()) return {};
    return tr(Msg::log_resume_waiting, {{"count", pending_.size()}});
}

std::string LoginWait::hold(ResumeStart start, SteadyTime now) {
    // Counted before the move below empties the start.
    const std::size_t n = start.appids.size();
    held_ = std::move(start);
    until_ = now + limit_;
    return tr(Msg::log_resume_login_wait,
              {{"count", n},
               {"seconds", std::chrono::duration_cast<std::chrono::seconds>(limit_).count()}});
}

std::optional<ResumeStart> LoginWait::due(bool logged_in, SteadyTime now) {
    if (!held_ || (!logged_in && now < until_)) return std::nullopt;
    return take();
}

std::optional<ResumeStart> LoginWait::take() {
    std::optional<ResumeStart> out = std::move(held_);
    // A moved-from optional still holds a value, so without the reset waiting() would stay true.
    held_.reset();
    return out;
}

void ResumeRetries::begin(const std::vector<std::uint32_t>& appids) {
    games_.clear();
    // Indexing creates the entry with no failures; a repeated app id shares one.
    for (std::uint32_t appid : appids) games_[appid];
}

ResumeRetries::Verdict ResumeRetries::init_failed(std::uint32_t appid, SteadyTime started,
                                                  SteadyTime now) {
    auto it = games_.find(appid);
    if (it == games_.end()) return {};
    if (now - started > timings_.early_failure) {
        // It had met a ready client: a later failure is no start-up matter.
        games_.erase(it);
        return {};
    }
    Game& game = it->second;
    const std::size_t failures = static_cast<std::size_t>(++game.failures);
    // With the default waits, failures 1, 2 and 3 give retries after 5, 15 and 45 seconds; the
    // fourth drops the game and reports 3 as the last attempt.
    if (failures > timings_.retry_after.size()) {
        games_.erase(it);
        return {Verdict::give_up, std::chrono::milliseconds(0), static_cast<int>(failures) - 1};
    }
    const std::chrono::milliseconds after = timings_.retry_after[failures - 1];
    game.retry_at = now + after;
    return {Verdict::retry, after, static_cast<int>(failures)};
}

std::vector<std::uint32_t> ResumeRetries::due(SteadyTime now) {
    std::vector<std::uint32_t> out;
    for (auto& [appid, game] : games_) {
        if (game.retry_at && *game.retry_at <= now) {
            // Only the time is cleared; the failure count stays, so the next early failure gets
            // the next wait.
            game.retry_at.reset();
            out.push_back(appid);
        }
    }
    return out;
}

}  // namespace tw
