/*
 * Checks the weekly schedule from single minutes up to real moments in a time zone. window_covers
 * decides whether one window holds a local minute, and ScheduleWatch turns a run of such looks
 * into start and stop edges by remembering whether the last look was inside. The JSON test covers
 * how windows are stored and which inputs are refused. The last tests set TZ and convert UTC
 * seconds to local minutes, to show that edges follow the local clock through daylight saving and
 * travel.
 */
#include "schedule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/local_time.h"

namespace tw {
namespace {

// Days count from Monday as 0, and a window's day mask has bit 1 << day. The settings JSON counts
// from 1 instead.
constexpr int Mon = 0, Tue = 1, Thu = 3, Fri = 4, Sat = 5, Sun = 6;
// The lowest five bits, Monday to Friday; 0x7f in later tests is the whole week.
constexpr std::uint8_t kWeekdays = 0x1f;

// Minutes since local midnight: at(18, 30) is 1110. The arguments are not checked.
int at(int h, int m) {
    return h * 60 + m;
}

// A window includes its start and excludes its end. When the end is not after the start it runs
// into the next day, and the mask names the day on which it begins.
TEST(Schedule, WhichMinutesAWindowHolds) {
    const ScheduleWindow evenings{kWeekdays, at(18, 0), at(23, 30)};
    // Saturday 01:59 is minute 119, before the end at 120, and counts because Friday's bit is set.
    // Friday 01:00 would need Thursday's bit.
    const ScheduleWindow friday_night{1U << Fri, at(22, 0), at(2, 0)};
    // The day before Monday (0) must come out as Sunday (6), not -1.
    const ScheduleWindow sunday_night{1U << Sun, at(23, 0), at(1, 0)};
    // Equal times mean 24 hours, here Monday 06:00 up to Tuesday 06:00, and not an empty window.
    const ScheduleWindow all_day{1U << Mon, at(6, 0), at(6, 0)};
    struct Case {
        const char* what;
        ScheduleWindow window;
        LocalMinute now;
        bool covered;
    } cases[] = {
        {"start included", evenings, {Mon, at(18, 0)}, true},
        {"end excluded", evenings, {Mon, at(23, 30)}, false},
        {"a minute before the start", evenings, {Fri, at(17, 59)}, false},
        {"a day not chosen", evenings, {Sat, at(19, 0)}, false},
        {"before midnight on its day", friday_night, {Fri, at(23, 59)}, true},
        {"after midnight on the next day", friday_night, {Sat, at(1, 59)}, true},
        {"its end on the next day", friday_night, {Sat, at(2, 0)}, false},
        {"the morning of its own day", friday_night, {Fri, at(1, 0)}, false},
        {"the day before", friday_night, {Thu, at(23, 0)}, false},
        {"the evening after", friday_night, {Sat, at(23, 0)}, false},
        {"Sunday night runs into Monday", sunday_night, {Mon, at(0, 30)}, true},
        {"start equal to end is a whole day", all_day, {Tue, at(5, 59)}, true},
        {"and ends at its start the next day", all_day, {Tue, at(6, 0)}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(window_covers(c.window, c.now), c.covered) << c.what;
    }
}

// The edges a watch reports over a run of looks.
std::string edges(ScheduleWatch& watch, const std::vector<ScheduleWindow>& windows,
                  const std::vector<LocalMinute>& looks) {
    // One character per look, so the result lines up with the list of looks: in "..S.E" the third
    // look starts and the fifth stops.
    std::string out;
    // The watch comes in by reference and carries its state from look to look; the same minute can
    // give an edge or none, depending on the look before.
    for (LocalMinute now : looks) {
        switch (watch.look(windows, now)) {
            case ScheduleEdge::start:
                out += "S";
                break;
            case ScheduleEdge::stop:
                out += "E";
                break;
            case ScheduleEdge::none:
                out += ".";
                break;
        }
    }
    return out;
}

// An edge compares one look with the last over all windows together. At 12:00 one window ends and
// the other begins, so the watch stays inside and reports nothing. A first look inside a window
// counts as a start.
TEST(ScheduleWatch, EdgesOverTheDay) {
    const std::vector<ScheduleWindow> evenings = {{kWeekdays, at(18, 0), at(23, 30)}};
    struct Case {
        const char* what;
        std::vector<ScheduleWindow> windows;
        std::vector<LocalMinute> looks;
        std::string edges;
    } cases[] = {
        {"outside, in, out",
         evenings,
         {{Mon, at(17, 58)},
          {Mon, at(17, 59)},
          {Mon, at(18, 0)},
          {Mon, at(23, 29)},
          {Mon, at(23, 30)}},
         "..S.E"},
        {"started inside a window", evenings, {{Mon, at(20, 0)}, {Mon, at(20, 1)}}, "S."},
        {"started outside", evenings, {{Sat, at(20, 0)}}, "."},
        {"windows that meet make one stretch",
         {{0x7f, at(8, 0), at(12, 0)}, {0x7f, at(12, 0), at(14, 0)}},
         {{Mon, at(11, 59)}, {Mon, at(12, 0)}, {Mon, at(13, 59)}, {Mon, at(14, 0)}},
         "S..E"},
        {"across midnight into a day not chosen",
         {{1U << Fri, at(22, 0), at(2, 0)}},
         {{Fri, at(21, 59)}, {Fri, at(22, 0)}, {Sat, at(1, 59)}, {Sat, at(2, 0)}},
         ".S.E"},
        // A clock set forward past the whole window, or back into it: the
        // edges follow what the clock says now.
        {"the clock jumps over a window", evenings, {{Mon, at(17, 0)}, {Tue, at(1, 0)}}, ".."},
        {"the clock jumps into a window", evenings, {{Mon, at(9, 0)}, {Mon, at(19, 0)}}, ".S"},
        {"no windows", {}, {{Mon, at(9, 0)}, {Mon, at(19, 0)}}, ".."},
    };
    for (const Case& c : cases) {
        // A new watch for each case, since one left inside by the case before would swallow the
        // first start.
        ScheduleWatch watch;
        EXPECT_EQ(edges(watch, c.windows, c.looks), c.edges) << c.what;
    }
}

// The windows are passed in at each look, so the watch needs no word of the change: 19:01 lies
// outside the new window and gives a stop.
TEST(ScheduleWatch, AChangedScheduleTakesEffectAtTheNextLook) {
    ScheduleWatch watch;
    std::vector<ScheduleWindow> windows = {{0x7f, at(18, 0), at(20, 0)}};
    EXPECT_EQ(watch.look(windows, {Mon, at(19, 0)}), ScheduleEdge::start);
    windows = {{0x7f, at(6, 0), at(8, 0)}};
    EXPECT_EQ(watch.look(windows, {Mon, at(19, 1)}), ScheduleEdge::stop);
    watch.reset();
    EXPECT_EQ(watch.look(windows, {Mon, at(7, 0)}), ScheduleEdge::start);
}

TEST(Schedule, WindowsInSettingsJson) {
    // Days 1 to 5 become bits 0 to 4, which is kWeekdays.
    const auto parsed = window_from_json(
        nlohmann::json::parse(R"({"days": [1, 2, 3, 4, 5], "start": "18:00", "end": "23:30"})"));
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(*parsed, (ScheduleWindow{kWeekdays, at(18, 0), at(23, 30)}));
    EXPECT_EQ(
        window_to_json(*parsed),
        nlohmann::json::parse(R"({"days": [1, 2, 3, 4, 5], "start": "18:00", "end": "23:30"})"));
    // Sunday is bit 6 and is written as day 7; hours and minutes are padded to two digits.
    EXPECT_EQ(window_to_json({1U << Sun, at(23, 5), at(0, 45)}),
              nlohmann::json::parse(R"({"days": [7], "start": "23:05", "end": "00:45"})"));

    // "says" is a part of the error text the user must see, enough to tell which field was
    // refused.
    struct Bad {
        const char* json;
        const char* says;
    } bad[] = {
        {R"([])", "格式"},
        {R"({"start": "18:00", "end": "19:00"})", "至少要选一天"},
        {R"({"days": [], "start": "18:00", "end": "19:00"})", "至少要选一天"},
        {R"({"days": [0], "start": "18:00", "end": "19:00"})", "星期"},
        {R"({"days": [8], "start": "18:00", "end": "19:00"})", "星期"},
        {R"({"days": [1.5], "start": "18:00", "end": "19:00"})", "星期"},
        {R"({"days": [1], "start": "24:00", "end": "19:00"})", "开始时间"},
        {R"({"days": [1], "start": "18:00", "end": "19:60"})", "结束时间"},
        {R"({"days": [1], "start": "8:00", "end": "19:00"})", "开始时间"},
        {R"({"days": [1], "start": 1080, "end": "19:00"})", "开始时间"},
        {R"({"days": [1], "start": "18:00"})", "结束时间"},
    };
    // A missing list of days gets the same answer as an empty one, and 1.5 is refused, not
    // rounded. Times need two-digit hours and must be text: 1080 would be 18:00 in minutes but is
    // not accepted.
    for (const Bad& b : bad) {
        const auto r = window_from_json(nlohmann::json::parse(b.json));
        ASSERT_FALSE(r) << b.json;
        EXPECT_NE(r.error().find(b.says), std::string::npos) << b.json << " → " << r.error();
    }
}

#ifndef _WIN32
// The local time of real moments in a zone with daylight saving: the POSIX
// rule of Central Europe, which needs no zone files. Restores TZ after.
class LocalZone : public ::testing::Test {
  protected:
    // TZ belongs to the whole process, so the value found here has to be put back for the tests
    // that follow.
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
    }
    void TearDown() override {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            // An unset TZ is not the same as an empty one, so it is removed again and not set to
            // "".
            unsetenv("TZ");
        }
        // Makes the C library take up the restored zone at once.
        tzset();
    }
    static void use(const char* tz) { setenv("TZ", tz, 1); }

    // Looks once a minute from `from` (UTC seconds) for `minutes` minutes
    // and lists the UTC times ("HH:MM") of the edges.
    static std::vector<std::string> edge_times(const std::vector<ScheduleWindow>& windows,
                                               std::int64_t from, int minutes) {
        // Starts outside all windows, so a range that begins within one reports a start at its
        // first minute.
        ScheduleWatch watch;
        std::vector<std::string> out;
        for (int i = 0; i < minutes; ++i) {
            const std::int64_t t = from + std::int64_t{i} * 60;
            const ScheduleEdge e = watch.look(windows, platform::local_minute_at(t));
            if (e == ScheduleEdge::none) continue;
            // The minute of the UTC day, for t not below 0. Edges are listed in UTC so that a
            // shift of the local clock shows up in the result.
            const int utc_minute = static_cast<int>((t % 86400) / 60);
            out.push_back(std::string(e == ScheduleEdge::start ? "start " : "stop ") +
                          clock_time_text(utc_minute));
        }
        return out;
    }

    // Empty when TZ was not set before the test.
    std::optional<std::string> saved_;
};

// The sign is reversed in POSIX rules: -1 means one hour ahead of UTC. Clocks change on the last
// Sunday of March, at 02:00 by default, and on the last Sunday of October, at 03:00.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
// 2026-03-28 00:00 UTC (Saturday; the clocks go forward the next night) and
// 2026-10-24 00:00 UTC (Saturday; the clocks go back the next night).
constexpr std::int64_t kMarch28 = 1774656000;
constexpr std::int64_t kOctober24 = 1792800000;

// Two days of looks, one on each side of the change, give one start and one stop a day. The local
// hour stays put while its UTC time moves by an hour.
TEST_F(LocalZone, TheSameLocalHourOnBothSidesOfADaylightSavingChange) {
    use(kCentralEurope);
    const std::vector<ScheduleWindow> mornings = {{0x7f, at(8, 0), at(9, 0)}};
    // 08:00 local is 07:00 UTC in winter time and 06:00 UTC in summer time.
    EXPECT_EQ(edge_times(mornings, kMarch28, 2 * 1440),
              (std::vector<std::string>{"start 07:00", "stop 08:00", "start 06:00", "stop 07:00"}));
    EXPECT_EQ(edge_times(mornings, kOctober24, 2 * 1440),
              (std::vector<std::string>{"start 06:00", "stop 07:00", "start 07:00", "stop 08:00"}));
}

TEST_F(LocalZone, WindowsAtTheHourThatIsSkippedOrRepeated) {
    // Both spring runs begin at 00:00 UTC, which is 01:00 local, an hour before the jump. The
    // autumn run begins at 23:00 UTC, again 01:00 local but in summer time, so its first look is a
    // start.
    use(kCentralEurope);
    // Forward: 02:00 local becomes 03:00, so a window from 02:30 begins at
    // 03:00 local (01:00 UTC) and one inside the missing hour never begins.
    EXPECT_EQ(edge_times({{0x7f, at(2, 30), at(4, 0)}}, kMarch28 + 86400, 300),
              (std::vector<std::string>{"start 01:00", "stop 02:00"}));
    // Local time goes from 01:59 straight to 03:00, so no look ever sees a minute from 02:10 to
    // 02:49.
    EXPECT_TRUE(edge_times({{0x7f, at(2, 10), at(2, 50)}}, kMarch28 + 86400, 300).empty());
    // Back: 03:00 local becomes 02:00 again, and the window's half hour
    // after 02:00 comes twice.
    EXPECT_EQ(edge_times({{0x7f, at(1, 0), at(2, 30)}}, kOctober24 + 86400 - 3600, 300),
              (std::vector<std::string>{"start 23:00", "stop 00:30", "start 01:00", "stop 01:30"}));
}

// One watch is kept across the change of zone. It compares local minutes alone and knows nothing
// of zones.
TEST_F(LocalZone, AZoneChangeMovesTheEdges) {
    // 10:00 UTC on a Monday; the window is 18:00–19:00 local, every day.
    const std::int64_t monday_10_utc = kMarch28 + 2 * 86400 + 10 * 3600;
    const std::vector<ScheduleWindow> evening = {{0x7f, at(18, 0), at(19, 0)}};
    ScheduleWatch watch;
    use("UTC0");
    EXPECT_EQ(watch.look(evening, platform::local_minute_at(monday_10_utc)), ScheduleEdge::none);
    // The user travels to UTC+9: the same moment is now 19:00 local,
    // just past the window; at 18:30 local it is inside.
    use("JST-9");
    // JST-9 is nine hours ahead of UTC, so 10:00 UTC reads 19:00, the excluded end of the window.
    EXPECT_EQ(platform::local_minute_at(monday_10_utc), (LocalMinute{Mon, at(19, 0)}));
    EXPECT_EQ(watch.look(evening, platform::local_minute_at(monday_10_utc)), ScheduleEdge::none);
    // This moment is earlier than the one before it. The watch does not mind time running
    // backwards; 18:30 is inside, the last look was outside, and that makes a start.
    EXPECT_EQ(watch.look(evening, platform::local_minute_at(monday_10_utc - 30 * 60)),
              ScheduleEdge::start);
}
#endif

}  // namespace
}  // namespace tw
