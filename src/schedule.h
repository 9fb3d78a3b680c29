// Idling on a schedule: daily windows of local time ("18:00–23:30, Monday to
// Friday"). Once a minute the caller passes the local calendar time it has
// just read, and the watch answers whether a window began or ended since the
// last look. Nothing here counts intervals, so a daylight-saving change or a
// new time zone moves the edges with the wall clock.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/local_time.h"
#include "result.h"

namespace tw {

struct ScheduleWindow {
    // Bit d set: the window starts on weekday d (0 Monday … 6 Sunday).
    std::uint8_t days = 0x7f;
    // Minutes after local midnight. An end at or before the start means the
    // window crosses midnight: it ends on the next day, which the days do not
    // need to name.
    int start = 0;
    int end = 0;

    bool operator==(const ScheduleWindow&) const = default;
};

// Whether the window holds this local minute: from its start (included) to its
// end (excluded).
bool window_covers(const ScheduleWindow& window, LocalMinute now);
bool schedule_covers(const std::vector<ScheduleWindow>& windows, LocalMinute now);

enum class ScheduleEdge { none, start, stop };

// Tells the edges of a schedule from one look to the next. The first look
// inside a window is a start (the program was started inside one); windows
// that meet or overlap make one stretch with no edge in between.
class ScheduleWatch {
  public:
    ScheduleEdge look(const std::vector<ScheduleWindow>& windows, LocalMinute now);
    void reset() { inside_.reset(); }

  private:
    std::optional<bool> inside_;
};

// The form that settings.json keeps:
// {"days": [1, 2, 3, 4, 5], "start": "18:00", "end": "23:30"}, days by ISO
// number (1 Monday … 7 Sunday). The error names what is wrong in the user's
// words.
Result<ScheduleWindow> window_from_json(const nlohmann::json& value);
nlohmann::json window_to_json(const ScheduleWindow& window);

// "18:00" → 1080; anything but HH:MM with 00–23 and 00–59 is nullopt.
std::optional<int> parse_clock_time(const std::string& text);
std::string clock_time_text(int minute);

}  // namespace tw
