// The command line for scripts and terminals: "list", "idle", "stop" and
// "status" as the first argument. Parsing only; what each one does is the
// caller's. Wrong input gives a one-line error; the caller prints it with
// the usage and ends with kExitBadArguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "result.h"

namespace tw {

struct ListRequest {
    bool installed = false;
    bool favorites = false;
    bool json = false;

    bool operator==(const ListRequest&) const = default;
};

struct IdleRequest {
    std::vector<std::uint32_t> appids;  // in the order given, each once
    std::uint32_t for_minutes = 0;      // 0: until stopped
    double until_hours = 0;             // 0: no play-time goal

    bool operator==(const IdleRequest&) const = default;
};

struct StopRequest {
    std::vector<std::uint32_t> appids;  // in the order given, each once; empty: every game

    bool operator==(const StopRequest&) const = default;
};

struct StatusRequest {
    bool json = false;

    bool operator==(const StatusRequest&) const = default;
};

using Subcommand = std::variant<ListRequest, IdleRequest, StopRequest, StatusRequest>;

// The exit codes of the subcommands.
inline constexpr int kExitDone = 0;
inline constexpr int kExitNothingIdled = 1;
inline constexpr int kExitBadArguments = 2;
inline constexpr int kExitNoSteamClient = 3;
inline constexpr int kExitNoRunningCopy = 4;

// nullopt when args[1] names no subcommand: the program starts as usual.
std::optional<Result<Subcommand>> parse_subcommand(const std::vector<std::string>& args);

// "90m", "2h", "2h30m" → minutes; nullopt for anything else, for zero and
// for more than 100,000 hours.
std::optional<std::uint32_t> parse_duration_minutes(std::string_view text);

// The subcommands' part of --help.
std::string subcommand_usage();

}  // namespace tw
