#include "resume.h"

#include <utility>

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
    return ResumeStart{saved, "恢复上次挂机的 " + std::to_string(saved.size()) + " 个游戏"};
}

std::optional<ResumeStart> ResumePlan::steam_appeared() {
    if (pending_.empty()) return std::nullopt;
    std::vector<std::uint32_t> appids = std::move(pending_);
    pending_.clear();
    std::string log = "Steam 客户端已启动，恢复挂机 " + std::to_string(appids.size()) + " 个游戏";
    return ResumeStart{std::move(appids), std::move(log)};
}

void ResumePlan::steam_gone(bool enabled, const std::vector<std::uint32_t>& idling) {
    if (enabled && !idling.empty()) pending_ = idling;
}

std::string ResumePlan::waiting_log() const {
    if (pending_.empty()) return {};
    return "等待 Steam 客户端启动后恢复挂机 " + std::to_string(pending_.size()) + " 个游戏";
}

}  // namespace tw
