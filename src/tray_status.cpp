#include "tray_status.h"

#include "messages.h"
namespace tw {

namespace {

constexpr std::uint64_t kMinuteMs = 60'000;

// A clock that stepped back, or a start time not yet known, counts as
// nothing idled yet, as the page shows it.
std::uint64_t idled_ms(const TrayFacts& facts, std::uint64_t now_ms) {
    return facts.idle_started_at != 0 && now_ms > facts.idle_started_at
               ? now_ms - facts.idle_started_at
               : 0;
}

}  // namespace

std::string idle_time_text(std::uint64_t ms) {
    const std::uint64_t minutes = ms / kMinuteMs;
    if (minutes == 0) return tr(Msg::idle_time_under_minute);
    if (minutes < 60) return tr(Msg::idle_time_minutes, {{"minutes", minutes}});
    return tr(Msg::idle_time_hours_minutes, {{"hours", minutes / 60}, {"minutes", minutes % 60}});
}

TrayView tray_view(const TrayFacts& facts, std::uint64_t now_ms) {
    TrayView view;
    if (facts.idling) {
        view.tooltip =
            tr(Msg::tray_tooltip_idle,
               {{"games", facts.idle_games}, {"time", idle_time_text(idled_ms(facts, now_ms))}});
    } else {
        view.tooltip = tr(Msg::tray_tooltip_stopped);
    }
    // The page hides its start button while idling and refuses a start
    // without a selection; its stop button exists only while idling.
    view.start_enabled = !facts.idling && facts.selected > 0;
    view.stop_enabled = facts.idling;
    return view;
}

std::optional<std::uint64_t> next_tray_change(const TrayFacts& facts, std::uint64_t now_ms) {
    if (!facts.idling || facts.idle_started_at == 0) return std::nullopt;
    if (now_ms < facts.idle_started_at) return facts.idle_started_at + kMinuteMs;
    const std::uint64_t minutes = (now_ms - facts.idle_started_at) / kMinuteMs;
    return facts.idle_started_at + (minutes + 1) * kMinuteMs;
}

}  // namespace tw
