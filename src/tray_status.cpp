#include "tray_status.h"

namespace tw {

namespace {

std::string two_digits(std::uint64_t n) {
    return n < 10 ? "0" + std::to_string(n) : std::to_string(n);
}

}  // namespace

std::string elapsed_text(std::uint64_t ms) {
    const std::uint64_t s = ms / 1000;
    return two_digits(s / 3600) + ":" + two_digits(s % 3600 / 60) + ":" + two_digits(s % 60);
}

TrayView tray_view(const TrayFacts& facts, std::uint64_t now_ms) {
    TrayView view;
    if (facts.idling) {
        const std::uint64_t elapsed = facts.idle_started_at != 0 && now_ms > facts.idle_started_at
                                          ? now_ms - facts.idle_started_at
                                          : 0;
        view.tooltip = "Tarn Wick · 挂机中 " + std::to_string(facts.idle_games) + " 个游戏 " +
                       elapsed_text(elapsed);
    } else {
        view.tooltip = "Tarn Wick · 未开始";
    }
    // The page hides its start button while idling and refuses a start
    // without a selection; its stop button exists only while idling.
    view.start_enabled = !facts.idling && facts.selected > 0;
    view.stop_enabled = facts.idling;
    return view;
}

}  // namespace tw
