// What the engine does beyond starting and stopping workers: play time from
// Steam's files, the 32-game cap, time limits and resume. The engine owns
// one and calls it at its own steps; it keeps no worker and takes no lock of
// the shared state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "idle_cap.h"
#include "playtime.h"
#include "resume.h"
#include "settings_store.h"
#include "time_limit.h"

namespace tw {

// A start request as the policy lets it through.
struct StartPlan : CappedIdleList {
    // The games left out because their play time has reached the limit,
    // and the one run-log line that names them (empty when none).
    std::vector<std::uint32_t> past_limit;
    std::string past_limit_log;
};

class IdlePolicy {
  public:
    // Milliseconds: since the Unix epoch (wall), or on platform::steady_ms's
    // clock (steady), which wall-clock changes and sleep do not move.
    using Clock = std::function<std::uint64_t()>;
    using PlaytimeReader = std::function<PlaytimeRead(const std::filesystem::path& steam_folder,
                                                      std::optional<std::uint32_t> active_account)>;

    // Without settings, every feature is off but play time. Without a reader
    // the policy reads Steam's files itself; without a steady clock it takes
    // platform::steady_ms. Time limits and the play-time refresh go by the
    // steady clock; the wall clock only stamps the figures for the page.
    IdlePolicy(SettingsHandle settings, std::shared_ptr<PlaytimeCache> cache, Clock wall,
               PlaytimeReader reader = {}, Clock steady = {});

    // A library read: reads the play time (of the client's active user when
    // known) and fills it into the games. A failed read keeps the last good
    // figures; the run-log line that says why is returned the first time
    // and again only when the reason changes.
    std::optional<std::string> fill_playtime(
        const std::filesystem::path& steam_folder, std::vector<GameInfo>& games,
        std::optional<std::uint32_t> active_account = std::nullopt);
    // While idling, once a minute: true when the play time should be read
    // again (Steam writes its file on its own schedule).
    bool playtime_due() const;
    // The figures last read.
    const PlaytimeMap& playtime() const { return playtime_; }

    // A start request (the user's own, or resumed): games whose play time
    // has reached the limit are left out, the rest capped at 32 AppIDs, of
    // which `running` (workers from an earlier start that the request does
    // not name) take their part first; a waiting resume is dropped. A
    // resumed start after the duration limit has run out starts nothing.
    StartPlan before_start(const std::vector<std::uint32_t>& appids,
                           const std::vector<std::uint32_t>& running = {}, bool resumed = false);
    // A start that produced workers. The user's start begins the duration
    // limit; a resumed one (after the client restarted) goes on counting
    // from the user's start.
    void session_started(bool resumed = false);
    // When the running session began, as a wall-clock time (milliseconds
    // since the Unix epoch) worked out from the steady clock: the elapsed
    // time it shows leaves out wall-clock jumps and sleep. Nothing before
    // a start or after the user's stop.
    std::optional<std::uint64_t> session_started_at() const;
    // The games idling after a start or after workers ended (the whole
    // list): new ones are timed from now.
    void idling_now(const std::vector<std::uint32_t>& appids);
    // The games that a later run resumes (what the user last asked to
    // idle); written to the settings when it differs.
    void remember(const std::vector<std::uint32_t>& appids);
    std::vector<std::uint32_t> remembered() const { return settings().resume_appids; }
    // The user stopped everything.
    void stopped();
    // "清除本地设置": the settings go back to their defaults.
    void cleared();

    // Engine start: the games to resume now, or nothing (maybe waiting for
    // the client: then waiting_log() says so). When nothing is resumed or
    // waits, the remembered list is cleared: nothing idles yet.
    std::optional<ResumeStart> at_start(bool steam_running);
    std::string waiting_log() const { return resume_.waiting_log(); }
    // The client appeared / has gone while these games idled.
    std::optional<ResumeStart> steam_appeared();
    void steam_gone(const std::vector<std::uint32_t>& idling);

    // The games that a time limit stops now, with the lines that say why.
    struct LimitStops {
        std::vector<std::uint32_t> appids;
        std::vector<std::string> log;
        // Which limit stopped each of appids (same order), and the limits.
        std::vector<LimitReason> reasons;
        TimeLimits limits;
    };
    LimitStops due_stops() const;

    // What a game has played by now, as far as this program knows: Steam's
    // figure, or more for a game idled in this run.
    std::uint64_t minutes_played(std::uint32_t appid) const;

  private:
    Settings settings() const;
    std::uint64_t session_elapsed() const;
    bool session_over(const TimeLimits& limits) const;
    void remember_estimates();

    SettingsHandle settings_;
    std::shared_ptr<PlaytimeCache> cache_;
    Clock wall_;
    PlaytimeReader reader_;
    Clock steady_;
    PlaytimeMap playtime_;
    PlaytimeFailure failure_ = PlaytimeFailure::none;  // of the last read
    std::optional<std::uint64_t> playtime_read_at_;    // steady
    std::vector<IdledGame> idled_;                     // started_at_ms: steady
    // The play time that games which idled in this run had reached when
    // they stopped (Steam's file may not say so yet).
    std::unordered_map<std::uint32_t, std::uint64_t> estimated_;
    std::optional<std::uint64_t> session_started_;  // steady
    ResumePlan resume_;
};

}  // namespace tw
