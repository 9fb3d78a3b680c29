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
#include <vector>

#include "idle_cap.h"
#include "playtime.h"
#include "resume.h"
#include "settings_store.h"
#include "time_limit.h"

namespace tw {

class IdlePolicy {
  public:
    // Milliseconds since the Unix epoch.
    using Clock = std::function<std::uint64_t()>;
    using PlaytimeReader = std::function<PlaytimeMap(const std::filesystem::path& steam_folder)>;

    // Without settings, every feature is off but play time.
    IdlePolicy(SettingsHandle settings, std::shared_ptr<PlaytimeCache> cache, Clock clock,
               PlaytimeReader reader = read_playtime);

    // A library read: reads the play time and fills it into the games.
    void fill_playtime(const std::filesystem::path& steam_folder, std::vector<GameInfo>& games);
    // While idling, once a minute: true when the play time should be read
    // again (Steam writes its file on its own schedule).
    bool playtime_due() const;
    // The figures last read.
    const PlaytimeMap& playtime() const { return playtime_; }

    // A start request: capped at 32 AppIDs; a waiting resume is dropped.
    CappedIdleList before_start(const std::vector<std::uint32_t>& appids);
    // A start that produced workers: the duration limit counts from now.
    void session_started() { session_started_ = clock_(); }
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

  private:
    Settings settings() const;

    SettingsHandle settings_;
    std::shared_ptr<PlaytimeCache> cache_;
    Clock clock_;
    PlaytimeReader reader_;
    PlaytimeMap playtime_;
    std::uint64_t playtime_read_at_ = 0;
    std::vector<IdledGame> idled_;
    std::uint64_t session_started_ = 0;
    ResumePlan resume_;
};

}  // namespace tw
