#include "channel_requests.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "idle_cap.h"
#include "text.h"
#include "tray_status.h"

namespace tw {

namespace {

std::string id_list(const std::vector<std::uint32_t>& ids) {
    std::string text;
    for (std::uint32_t id : ids) {
        if (!text.empty()) text += ", ";
        text += std::to_string(id);
    }
    return text;
}

std::vector<std::uint32_t> idling_ids(const AppStatus& status) {
    std::vector<std::uint32_t> ids;
    for (const GameInfo& g : status.idleApps) ids.push_back(g.appid);
    return ids;
}

ChannelAnswer failed(const std::string& why) {
    return ChannelAnswer{kExitNothingIdled, "", "tarn-wick: " + why + "\n"};
}

ChannelAnswer idle(CommandContext& ctx, CommandGoals& goals, const IdleRequest& request,
                   std::uint64_t steady_ms) {
    const AppStatus status = snapshot(*ctx.state);
    if (!status.steamRunning) {
        return ChannelAnswer{kExitNoSteamClient, "",
                             "tarn-wick: Steam 客户端未运行，请先打开并登录 Steam\n"};
    }
    std::vector<std::uint32_t> all = idling_ids(status);
    std::vector<std::uint32_t> added;
    for (std::uint32_t id : request.appids) {
        if (std::find(all.begin(), all.end(), id) != all.end()) continue;
        all.push_back(id);
        added.push_back(id);
    }
    if (!added.empty()) {
        auto sent = handle_command(ctx, "start_idle", nlohmann::json{{"appids", all}});
        if (!sent) return failed("开始挂机失败: " + sent.error());
    }
    goals.set(request, steady_ms);
    std::string out;
    if (added.empty()) {
        out = "这些游戏已在挂机: " + id_list(request.appids) + "\n";
    } else {
        out = "已交给正在运行的 Tarn Wick 开始挂机: " + id_list(added) + "\n";
    }
    if (all.size() > kMaxIdleGames) {
        out += "Steam 最多同时计入 " + std::to_string(kMaxIdleGames) + " 个游戏，超出的 " +
               std::to_string(all.size() - kMaxIdleGames) + " 个不会启动\n";
    }
    if (request.for_minutes > 0)
        out += "每个游戏挂机 " + std::to_string(request.for_minutes) + " 分钟后停止\n";
    if (request.until_hours > 0) {
        nlohmann::json hours = request.until_hours;
        out += "游戏时长达到 " + hours.dump() + " 小时后停止\n";
    }
    out += "结果见 Tarn Wick 的运行日志，或用 tarn-wick status 查看\n";
    return ChannelAnswer{kExitDone, std::move(out), ""};
}

ChannelAnswer stop(CommandContext& ctx, CommandGoals& goals, const StopRequest& request) {
    const AppStatus status = snapshot(*ctx.state);
    const std::vector<std::uint32_t> idling = idling_ids(status);
    goals.forget(request.appids);
    if (idling.empty()) return ChannelAnswer{kExitDone, "当前没有在挂机的游戏\n", ""};
    nlohmann::json args = nlohmann::json::object();
    if (!request.appids.empty()) args["appids"] = request.appids;
    auto sent = handle_command(ctx, "stop_idle", args);
    if (!sent) return failed("停止挂机失败: " + sent.error());
    if (request.appids.empty())
        return ChannelAnswer{
            kExitDone, "已停止全部挂机（" + std::to_string(idling.size()) + " 个游戏）\n", ""};
    std::vector<std::uint32_t> stopped, not_idling;
    for (std::uint32_t id : request.appids) {
        (std::find(idling.begin(), idling.end(), id) != idling.end() ? stopped : not_idling)
            .push_back(id);
    }
    std::string out;
    if (!stopped.empty()) out += "已停止挂机: " + id_list(stopped) + "\n";
    if (!not_idling.empty()) out += "未在挂机: " + id_list(not_idling) + "\n";
    return ChannelAnswer{kExitDone, std::move(out), ""};
}

}  // namespace

std::string status_report(const AppStatus& status, std::uint64_t now_ms, bool json) {
    const std::uint64_t elapsed_ms =
        status.idling && status.idleStartedAt != 0 && now_ms > status.idleStartedAt
            ? now_ms - status.idleStartedAt
            : 0;
    if (json) {
        nlohmann::json games = nlohmann::json::array();
        for (const GameInfo& g : status.idleApps)
            games.push_back({{"appid", g.appid}, {"name", g.name}});
        const nlohmann::json report{{"steamRunning", status.steamRunning},
                                    {"idling", status.idling},
                                    {"elapsedSeconds", elapsed_ms / 1000},
                                    {"games", std::move(games)}};
        return report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    }
    std::string out =
        std::string("Steam 客户端: ") + (status.steamRunning ? "运行中" : "未运行") + "\n";
    if (!status.idling || status.idleApps.empty()) return out + "挂机: 未开始\n";
    out += "挂机: " + std::to_string(status.idleApps.size()) + " 个游戏，已 " +
           idle_time_text(elapsed_ms) + "\n";
    for (const GameInfo& g : status.idleApps) {
        std::string id = std::to_string(g.appid);
        id.resize(std::max<std::size_t>(id.size() + 2, 12), ' ');
        out += "  " + id + utf8_lenient(g.name) + "\n";
    }
    return out;
}

ChannelAnswer answer_channel_request(CommandContext& ctx, CommandGoals& goals,
                                     const Subcommand& request, std::uint64_t now_ms,
                                     std::uint64_t steady_ms) {
    if (const auto* r = std::get_if<IdleRequest>(&request)) return idle(ctx, goals, *r, steady_ms);
    if (const auto* r = std::get_if<StopRequest>(&request)) return stop(ctx, goals, *r);
    if (const auto* r = std::get_if<StatusRequest>(&request))
        return ChannelAnswer{kExitDone, status_report(snapshot(*ctx.state), now_ms, r->json), ""};
    return ChannelAnswer{kExitBadArguments, "", "tarn-wick: 这个命令不能交给正在运行的程序\n"};
}

}  // namespace tw
