#include "idle_cap.h"

#include <unordered_set>

namespace tw {

CappedIdleList cap_idle_list(const std::vector<std::uint32_t>& appids, std::size_t limit) {
    CappedIdleList out;
    std::unordered_set<std::uint32_t> kept;
    std::unordered_set<std::uint32_t> dropped;
    for (std::uint32_t id : appids) {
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

std::string idle_cap_message(std::size_t left_out, std::size_t limit) {
    return "Steam 最多同时计 " + std::to_string(limit) + " 个游戏，只启动列表中的前 " +
           std::to_string(limit) + " 个，其余 " + std::to_string(left_out) + " 个未启动";
}

}  // namespace tw
