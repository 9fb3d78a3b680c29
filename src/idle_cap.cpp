/*
 * Limits a start request to a number of distinct games, first come first kept, after deducting
 * running games that the request does not name, and words the message about those left out.
 */
#include "idle_cap.h"

#include <unordered_set>

#include "messages.h"

namespace tw {

CappedIdleList cap_idle_list(const std::vector<std::uint32_t>& appids, std::size_t limit) {
    CappedIdleList out;
    std::unordered_set<std::uint32_t> kept;
    std::unordered_set<std::uint32_t> dropped;
    for (std::uint32_t id : appids) {
        // Tested before the limit, so repeats of a kept game pass even when it is full: with limit
        // 2, 5 7 5 9 9 becomes 5 7 5 and left_out is 1.
        if (kept.contains(id)) {
            out.appids.push_back(id);
        } else if (kept.size() < limit) {
            kept.insert(id);
            out.appids.push_back(id);
        } else {
            dropped.insert(id);
        }
    }
    out.left_out = dropped.size();
    return out;
}

CappedIdleList cap_idle_list_beside(const std::vector<std::uint32_t>& appids,
                                    const std::vector<std::uint32_t>& running, std::size_t limit) {
    const std::unordered_set<std::uint32_t> named(appids.begin(), appids.end());
    std::unordered_set<std::uint32_t> others;
    for (std::uint32_t id : running) {
        if (!named.contains(id)) others.insert(id);
    }
    // With limit 32 and 30 others, 2 places remain. The comparison prevents the unsigned
    // subtraction from wrapping.
    return cap_idle_list(appids, others.size() >= limit ? 0 : limit - others.size());
}

std::string idle_cap_message(std::size_t left_out, std::size_t limit, std::size_t running) {
    const std::size_t room = running >= limit ? 0 : limit - running;
    if (running > 0) {
        return tr(Msg::log_idle_cap_running,
                  {{"limit", limit}, {"running", running}, {"room", room}, {"left_out", left_out}});
    }
    return tr(Msg::log_idle_cap, {{"limit", limit}, {"room", room}, {"left_out", left_out}});
}

}  // namespace tw
