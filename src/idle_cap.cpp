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

CappedIdleList cap_idle_list_beside(const std::vector<std::uint32_t>& appids,
                                    const std::vector<std::uint32_t>& running, std::size_t limit) {
    const std::unordered_set<std::uint32_t> named(appids.begin(), appids.end());
    std::unordered_set<std::uint32_t> others;
    for (std::uint32_t id : running) {
        if (!named.contains(id)) others.insert(id);
    }
    return cap_idle_list(appids, others.size() >= limit ? 0 : limit - others.size());
}

std::string idle_cap_message(std::size_t left_out, std::size_t limit, std::size_t running) {
    const std::size_t room = running >= limit ? 0 : limit - running;
    std::string text = "Steam 最多同时计 " + std::to_string(limit) + " 个游戏，";
    if (running > 0) text += "已有 " + std::to_string(running) + " 个在挂机，";
    return text + "只启动列表中的前 " + std::to_string(room) + " 个，其余 " +
           std::to_string(left_out) + " 个未启动";
}

}  // namespace tw
