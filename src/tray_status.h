// What the tray shows of idling: its tooltip and which of its idle items
// can be chosen. Mirrors the page's status block and buttons, to the
// minute: a tray host re-reads the whole item (icons included) at each
// change of the tooltip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tw {

// The part of the status that the tray shows.
struct TrayFacts {
    bool idling = false;
    std::size_t idle_games = 0;         // games listed as idling
    std::uint64_t idle_started_at = 0;  // ms since the Unix epoch; 0: unknown
    std::size_t selected = 0;           // games in the saved selection

    bool operator==(const TrayFacts&) const = default;
};

struct TrayView {
    std::string tooltip;
    bool start_enabled = false;
    bool stop_enabled = false;

    bool operator==(const TrayView&) const = default;
};

TrayView tray_view(const TrayFacts& facts, std::uint64_t now_ms);

// When (ms since the Unix epoch) the tooltip of tray_view(facts, ...) next
// changes by itself, without a change of the facts: the next whole minute
// of idling. Nothing while not idling.
std::optional<std::uint64_t> next_tray_change(const TrayFacts& facts, std::uint64_t now_ms);

// How long idling has gone on, in whole minutes: "不到 1 分钟", "45 分钟",
// "2 小时 0 分钟", "123 小时 5 分钟".
std::string idle_time_text(std::uint64_t ms);

}  // namespace tw
