// The minutes each game has idled toward its maximum idle time, counted on
// the monotonic clock and added to settings.json's "idledMinutes" when the
// game stops, about once a minute while it idles, and when the program
// ends, so that the count goes on across restarts. The engine tells it what
// idles; the page's goal view and the program's exit read and flush it from
// other threads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "goals.h"
#include "settings_store.h"

namespace tw {

class IdleMinutes {
  public:
    // Milliseconds on a clock that wall-clock changes and sleep do not move;
    // empty: platform::steady_ms.
    using Clock = std::function<std::uint64_t()>;
    // How often the running games' minutes are written while they idle.
    static constexpr std::uint64_t kSaveEveryMs = 60'000;

    explicit IdleMinutes(SettingsHandle settings, Clock steady = {});

    // The games idling now (the whole list): those that stopped have their
    // minutes written, new ones are counted from now.
    void idling_now(const std::vector<std::uint32_t>& appids);
    // While idling, at every watch step: writes the running games' minutes
    // once kSaveEveryMs has passed since the last write. True when it wrote.
    bool save_due();
    // Writes the running games' minutes now (the program ends).
    void save();

    // The game's goals, if it has any, with idled_minutes the minutes idled
    // by now (this run's part not yet written included).
    std::optional<GameGoal> goal_now(std::uint32_t appid) const;

    // The play time the engine reckons a game has reached (Steam's file may
    // lag behind while it idles), for the page's progress.
    void set_played(std::uint32_t appid, std::uint64_t minutes);
    std::optional<std::uint64_t> played(std::uint32_t appid) const;

  private:
    // Adds the time since each running game's last write; callers hold
    // mutex_.
    void write_locked(std::uint64_t now);

    mutable std::mutex mutex_;
    SettingsHandle settings_;
    Clock steady_;
    // Running games: when their minutes were last written (steady ms).
    std::map<std::uint32_t, std::uint64_t> since_;
    std::map<std::uint32_t, std::uint64_t> played_;
    std::uint64_t last_save_ = 0;
};

}  // namespace tw
