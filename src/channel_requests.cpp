/*
 * Answers an idle, stop or status request with a ChannelAnswer that carries exit code, output and
 * error text. answer_channel_request picks the handler by the variant's alternative, and each
 * handler works from one snapshot of the shared state. Starts and stops go through handle_command,
 * while CommandGoals is kept in step beside it: idle sets goals only once a start was accepted,
 * stop forgets them first.
 */
#include "channel_requests.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "idle_cap.h"
#include "messages.h"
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

// Used for a refused start and a refused stop alike, so both give the same exit code; the text
// goes to err and out stays empty.
ChannelAnswer failed(const std::string& why) {
    return ChannelAnswer{kExitNothingIdled, "", "tarn-wick: " + why + "\n"};
}

ChannelAnswer idle(CommandContext& ctx, CommandGoals& goals, const IdleRequest& request,
                   std::uint64_t steady_ms) {
    const AppStatus status = snapshot(*ctx.state);
    // Checked before anything changes, so without a running client the existing goals stay as they
    // were.
    if (!status.steamRunning) {
        return ChannelAnswer{kExitNoSteamClient, "",
                             "tarn-wick: " + tr(Msg::error_steam_not_running) + "\n"};
    }
    // The start command gets the complete list, not just the additions. With 10 and 20 idling and
    // 20 and 30 requested, all becomes 10, 20, 30 and added is 30. Searching the growing list also
    // drops ids repeated within the request.
    std::vector<std::uint32_t> all = idling_ids(status);
    std::vector<std::uint32_t> added;
    for (std::uint32_t id : request.appids) {
        if (std::find(all.begin(), all.end(), id) != all.end()) continue;
        all.push_back(id);
        added.push_back(id);
    }
    if (!added.empty()) {
        auto sent = handle_command(ctx, "start_idle", nlohmann::json{{"appids", all}});
        if (!sent) return failed(tr(Msg::cli_start_failed, {{"error", sent.error()}}));
    }
    // Runs after the start was accepted, so a refused start leaves earlier goals alone. It also
    // runs when nothing was added, which lets a repeated request change or remove the goal of a
    // game already idling.
    goals.set(request, steady_ms);
    std::string out;
    if (added.empty()) {
        out = tr(Msg::cli_already_idling, {{"appids", id_list(request.appids)}}) + "\n";
    } else {
        out = tr(Msg::cli_handed_over, {{"appids", id_list(added)}}) + "\n";
    }
    // Counts running and new games together: under a cap of 32, a list of 35 reports 3 left out.
    if (all.size() > kMaxIdleGames) {
        out += tr(Msg::cli_over_cap,
                  {{"max", kMaxIdleGames}, {"left_out", all.size() - kMaxIdleGames}}) +
               "\n";
    }
    if (request.for_minutes > 0)
        out += tr(Msg::cli_for_minutes, {{"minutes", request.for_minutes}}) + "\n";
    if (request.until_hours > 0) {
        // Dumping through JSON prints 1.5 as "1.5", where std::to_string would print "1.500000".
        nlohmann::json hours = request.until_hours;
        out += tr(Msg::cli_until_hours, {{"hours", hours.dump()}}) + "\n";
    }
    out += tr(Msg::cli_see_run_log) + "\n";
    return ChannelAnswer{kExitDone, std::move(out), ""};
}

ChannelAnswer stop(CommandContext& ctx, CommandGoals& goals, const StopRequest& request) {
    const AppStatus status = snapshot(*ctx.state);
    const std::vector<std::uint32_t> idling = idling_ids(status);
    // Comes before the early return below, so a goal whose game has not started yet is dropped
    // even when nothing idles. An empty list clears every goal.
    goals.forget(request.appids);
    if (idling.empty()) return ChannelAnswer{kExitDone, tr(Msg::cli_nothing_idling) + "\n", ""};
    // Stopping everything is expressed by leaving appids out; the explicit object keeps args from
    // being null in that case.
    nlohmann::json args = nlohmann::json::object();
    if (!request.appids.empty()) args["appids"] = request.appids;
    auto sent = handle_command(ctx, "stop_idle", args);
    if (!sent) return failed(tr(Msg::cli_stop_failed, {{"error", sent.error()}}));
    if (request.appids.empty())
        return ChannelAnswer{kExitDone, tr(Msg::log_all_stopped, {{"count", idling.size()}}) + "\n",
                             ""};
    // Sorted by the snapshot taken before the stop: with 10 and 20 idling, a stop of 20 and 30
    // reports 20 as stopped and 30 as not idling, and still exits with kExitDone.
    std::vector<std::uint32_t> stopped, not_idling;
    for (std::uint32_t id : request.appids) {
        (std::find(idling.begin(), idling.end(), id) != idling.end() ? stopped : not_idling)
            .push_back(id);
    }
    std::string out;
    if (!stopped.empty()) out += tr(Msg::cli_stopped, {{"appids", id_list(stopped)}}) + "\n";
    if (!not_idling.empty())
        out += tr(Msg::cli_not_idling, {{"appids", id_list(not_idling)}}) + "\n";
    return ChannelAnswer{kExitDone, std::move(out), ""};
}

}  // namespace

std::string status_report(const AppStatus& status, std::uint64_t now_ms, bool json) {
    // Stays 0 without a start time or when the wall clock was set back behind it, since the
    // unsigned subtraction would otherwise wrap to a huge value.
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
        // The indent of -1 keeps the report on one line, and the replace handler substitutes
        // invalid UTF-8 in a game name instead of throwing.
        return report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    }
    std::string out =
        tr(status.steamRunning ? Msg::status_steam_running : Msg::status_steam_not_running) + "\n";
    if (!status.idling || status.idleApps.empty()) return out + tr(Msg::status_not_idling) + "\n";
    out += tr(Msg::status_idling,
              {{"count", status.idleApps.size()}, {"time", idle_time_text(elapsed_ms)}}) +
           "\n";
    for (const GameInfo& g : status.idleApps) {
        std::string id = std::to_string(g.appid);
        // Pads the id to a 12-character column with at least two spaces after it: 730 gets nine, a
        // ten-digit id gets two.
        id.resize(std::max<std::size_t>(id.size() + 2, 12), ' ');
        out += "  " + id + utf8_lenient(g.name) + "\n";
    }
    return out;
}

// The two clocks are not interchangeable: steady_ms times the goals, while now_ms is compared with
// idleStartedAt.
ChannelAnswer answer_channel_request(CommandContext& ctx, CommandGoals& goals,
                                     const Subcommand& request, std::uint64_t now_ms,
                                     std::uint64_t steady_ms) {
    if (const auto* r = std::get_if<IdleRequest>(&request)) return idle(ctx, goals, *r, steady_ms);
    if (const auto* r = std::get_if<StopRequest>(&request)) return stop(ctx, goals, *r);
    if (const auto* r = std::get_if<StatusRequest>(&request))
        return ChannelAnswer{kExitDone, status_report(snapshot(*ctx.state), now_ms, r->json), ""};
    return ChannelAnswer{kExitBadArguments, "",
                         "tarn-wick: " + tr(Msg::cli_not_for_running) + "\n"};
}

}  // namespace tw
