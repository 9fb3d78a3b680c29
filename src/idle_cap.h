// The Steam client counts at most 32 games as running at once; workers
// beyond that idle nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tw {

inline constexpr std::size_t kMaxIdleGames = 32;

struct CappedIdleList {
    // The request with the AppIDs after the first kMaxIdleGames distinct
    // ones removed (order and duplicates of the kept ones unchanged).
    std::vector<std::uint32_t> appids;
    // How many distinct AppIDs were removed.
    std::size_t left_out = 0;
};

CappedIdleList cap_idle_list(const std::vector<std::uint32_t>& appids,
                             std::size_t limit = kMaxIdleGames);

// A start beside workers that still run from an earlier start and that the
// request does not name: those count against the limit first.
CappedIdleList cap_idle_list_beside(const std::vector<std::uint32_t>& appids,
                                    const std::vector<std::uint32_t>& running,
                                    std::size_t limit = kMaxIdleGames);

// The run-log and warning text for a capped start; `running`: workers from
// an earlier start that took part of the limit.
std::string idle_cap_message(std::size_t left_out, std::size_t limit = kMaxIdleGames,
                             std::size_t running = 0);

}  // namespace tw
