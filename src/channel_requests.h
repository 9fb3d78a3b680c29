// What a running copy of the program does with the requests of "tarn-wick
// idle / stop / status" that reach it over the single-instance channel, and
// the answer that the subcommand prints. Runs on the application's main
// thread; the engine carries the starts and stops out as for the page.
#pragma once

#include <cstdint>
#include <string>

#include "cli_protocol.h"
#include "command_goals.h"
#include "commands.h"
#include "state.h"

namespace tw {

// idle: the request's games join those idling now, through the page's
// start (so the 32-game cap and the run log apply), and its --for and
// --until-hours become goals of those games. stop: the games named, or all.
// status: the report below. now_ms: wall clock; steady_ms: monotonic.
ChannelAnswer answer_channel_request(CommandContext& ctx, CommandGoals& goals,
                                     const Subcommand& request, std::uint64_t now_ms,
                                     std::uint64_t steady_ms);

// "tarn-wick status": whether the client runs, the idling games and for how
// long, as text or (json) as one JSON object on one line:
// {"steamRunning":b,"idling":b,"elapsedSeconds":n,"games":[{"appid":n,"name":s}]}
std::string status_report(const AppStatus& status, std::uint64_t now_ms, bool json);

}  // namespace tw
