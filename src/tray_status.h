// What the tray shows of idling: its tooltip and which of its idle items
// can be chosen. Mirrors the page's status block and buttons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tw {

// The part of the status that the tray shows.
struct TrayFacts {
    bool idling = false;
    std::size_t idle_games = 0;         // games listed as idling
    std::uint64_t idle_started_at = 0;  // ms since the Unix epoch; 0: unknown
    std::size_t selected = 0;           // games in the saved selection
};

struct TrayView {
    std::string tooltip;
    bool start_enabled = false;
    bool stop_enabled = false;

    bool operator==(const TrayView&) const = default;
};

TrayView tray_view(const TrayFacts& facts, std::uint64_t now_ms);

// The elapsed time as the page shows it: "01:23:45" (hours grow past 99).
std::string elapsed_text(std::uint64_t ms);

}  // namespace tw
