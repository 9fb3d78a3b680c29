/*
 * Handles daily windows of local time: tests a minute against them, turns changes of coverage into
 * edges, and converts windows to and from JSON. ScheduleWatch::look reduces all windows to one
 * inside-or-outside answer and compares it with the one it stored last, so it has to be called
 * repeatedly, on one object. The JSON reader and writer go through the two clock-text functions,
 * with minutes after midnight as the common form.
 */
#include "schedule.h"

#include <algorithm>
#include <cstdio>

#include "messages.h"

namespace tw {

namespace {

constexpr int kMinutesPerDay = 24 * 60;

bool starts_on(const ScheduleWindow& window, int weekday) {
    return (window.days >> weekday) & 1U;
}

}  // namespace

bool window_covers(const ScheduleWindow& window, LocalMinute now) {
    if (window.start < window.end) {
        return starts_on(window, now.weekday) && now.minute >= window.start &&
               now.minute < window.end;
    }
    // Crosses midnight: the evening of a named day or the morning after it.
    const int yesterday = (now.weekday + 6) % 7;
    // With only Monday set and 22:00–06:00, Tuesday 05:00 gives yesterday = (1 + 6) % 7 = 0, and
    // 300 < 360 holds, so it is covered. Equal start and end also come here and cover 24 hours
    // from the start.
    return (starts_on(window, now.weekday) && now.minute >= window.start) ||
           (starts_on(window, yesterday) && now.minute < window.end);
}

bool schedule_covers(const std::vector<ScheduleWindow>& windows, LocalMinute now) {
    return std::any_of(windows.begin(), windows.end(),
                       [&](const ScheduleWindow& w) { return window_covers(w, now); });
}

ScheduleEdge ScheduleWatch::look(const std::vector<ScheduleWindow>& windows, LocalMinute now) {
    const bool inside = schedule_covers(windows, now);
    // No earlier look counts as outside, so a first look outside every window gives none, and a
    // look inside one after reset() gives start again.
    const bool was_inside = inside_.value_or(false);
    inside_ = inside;
    if (inside == was_inside) return ScheduleEdge::none;
    return inside ? ScheduleEdge::start : ScheduleEdge::stop;
}

std::optional<int> parse_clock_time(const std::string& text) {
    // The length test comes first because the fixed indexes below rely on it.
    if (text.size() != 5 || text[2] != ':') return std::nullopt;
    for (std::size_t i : {0U, 1U, 3U, 4U}) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    }
    const int hours = (text[0] - '0') * 10 + (text[1] - '0');
    const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
    if (hours > 23 || minutes > 59) return std::nullopt;
    return hours * 60 + minutes;
}

std::string clock_time_text(int minute) {
    // The second modulo brings negatives into range: -30 becomes 1410, "23:30", while 1440 wraps
    // to "00:00".
    minute = ((minute % kMinutesPerDay) + kMinutesPerDay) % kMinutesPerDay;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d:%02d", minute / 60, minute % 60);
    return buf;
}

Result<ScheduleWindow> window_from_json(const nlohmann::json& value) {
    if (!value.is_object()) return error(tr(Msg::error_window_format));
    ScheduleWindow window;
    const auto days = value.find("days");
    if (days == value.end() || !days->is_array() || days->empty()) {
        return error(tr(Msg::error_window_no_day));
    }
    // The default has every day set, so it must be cleared before bits are added.
    window.days = 0;
    for (const auto& day : *days) {
        // The type test must precede get, which throws on a non-number. The range keeps the shift
        // within 0 to 6; a repeated day just sets the same bit again.
        if (!day.is_number_integer() || day.get<std::int64_t>() < 1 ||
            day.get<std::int64_t>() > 7) {
            return error(tr(Msg::error_window_day_range));
        }
        window.days |= static_cast<std::uint8_t>(1U << (day.get<int>() - 1));
    }
    for (const auto& [key, name, field] :
         {std::tuple{"start", Msg::error_window_start, &window.start},
          std::tuple{"end", Msg::error_window_end, &window.end}}) {
        const auto it = value.find(key);
        const std::optional<int> minute = it != value.end() && it->is_string()
                                              ? parse_clock_time(it->get<std::string>())
                                              : std::nullopt;
        if (!minute) return error(tr(name));
        *field = *minute;
    }
    return window;
}

nlohmann::json window_to_json(const ScheduleWindow& window) {
    nlohmann::json days = nlohmann::json::array();
    for (int d = 0; d < 7; ++d) {
        if (starts_on(window, d)) days.push_back(d + 1);
    }
    return {{"days", days},
            {"start", clock_time_text(window.start)},
            {"end", clock_time_text(window.end)}};
}

}  // namespace tw
