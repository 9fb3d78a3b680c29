// The goals that "tarn-wick idle --for D --until-hours H" gives its games:
// for this run of the program only, never written to settings.json. The
// idle time is counted on the monotonic clock from the request on.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "goals.h"
#include "playtime.h"
#include "state.h"
#include "subcommands.h"

namespace tw {

class CommandGoals {
  public:
    // The goals of the request's games, replacing earlier ones of the same
    // games; a request without goals only clears theirs.
    void set(const IdleRequest& request, std::uint64_t now_ms);
    // Drops the goals of these games (empty: of every game).
    void forget(const std::vector<std::uint32_t>& appids);
    bool empty() const { return goals_.empty(); }

    struct Stop {
        std::uint32_t appid = 0;
        std::string log;  // the run-log line that names the goal
    };
    // The idling games whose goal is met now, each once: their goals are
    // dropped. A goal whose game has idled and idles no more is dropped too.
    std::vector<Stop> due(const std::vector<GameInfo>& idling, const PlaytimeMap& playtime,
                          std::uint64_t now_ms);

  private:
    struct Entry {
        GameGoal goal;
        std::uint64_t since_ms = 0;
        bool seen_idling = false;
    };
    std::map<std::uint32_t, Entry> goals_;
};

}  // namespace tw
