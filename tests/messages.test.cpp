// The message catalogues: complete in every language, with the arguments
// their ids name, and no id that the program never uses; the lookup and
// the texts that follow the language at once.
#include "messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "channel_requests.h"
#include "command_line.h"
#include "goals.h"
#include "notifications.h"
#include "schedule.h"
#include "subcommands.h"
#include "time_limit.h"
#include "tray_status.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// Holds the message catalogues against kMessageInfo, the table of ids with their names and
// arguments, and then checks texts that other modules build from them. The first two tests find
// ids that lack a text, have two, disagree on arguments or are used nowhere in src. The later ones
// set the language, call the tray, notification, goal, schedule and command line functions, and
// compare whole sentences. The current language is state shared by the whole process, so it has to
// be set before a text is built, and the fixture puts it back afterwards.
constexpr Language kLanguages[] = {Language::zh_CN, Language::en};

// The {name}s of a text.
std::set<std::string> placeholders(std::string_view text) {
    // A set, so a text may repeat an argument or order its arguments as its language needs. "AppID
    // {appid}: {error}" gives appid and error.
    std::set<std::string> out;
    for (std::size_t open = text.find('{'); open != std::string_view::npos;
         open = text.find('{', open + 1)) {
        const std::size_t close = text.find('}', open);
        // An opening brace that is never closed ends the scan; what follows it cannot hold a
        // complete placeholder either.
        if (close == std::string_view::npos) break;
        out.emplace(text.substr(open + 1, close - open - 1));
    }
    return out;
}

std::set<std::string> declared_args(Msg id) {
    std::set<std::string> out;
    // The id serves as the index into kMessageInfo, so the table must keep the order of the enum.
    // Empty entries in args are unused places and are skipped.
    for (std::string_view a : kMessageInfo[static_cast<std::size_t>(id)].args)
        if (!a.empty()) out.emplace(a);
    return out;
}

// Every language is set back to zh-CN after a test.
class Messages : public ::testing::Test {
  protected:
    // GoogleTest runs this even after a failed ASSERT, so a test that stops while in English does
    // not upset the Chinese texts expected by later ones.
    void TearDown() override {
        set_system_language(Language::zh_CN);
        set_ui_language(Language::zh_CN);
    }
};

TEST_F(Messages, EveryCatalogueGivesEveryIdOneTextWithItsArguments) {
    for (Language language : kLanguages) {
        std::vector<int> seen(kMessageCount, 0);
        for (const MessageText& line : catalogue(language)) {
            const auto i = static_cast<std::size_t>(line.id);
            // Has to be fatal and come before the count: a bad id would otherwise index past the
            // end of seen and kMessageInfo.
            ASSERT_LT(i, kMessageCount);
            ++seen[i];
            const std::string_view name = kMessageInfo[i].name;
            EXPECT_FALSE(line.text.empty()) << language_tag(language) << " " << name;
            // Equality catches both directions: a declared argument that the text leaves out, and
            // a placeholder that no caller is told to fill.
            EXPECT_EQ(placeholders(line.text), declared_args(line.id))
                << language_tag(language) << " " << name << ": " << line.text;
        }
        // 0 means that the catalogue lacks the id, 2 that it gives the id two texts. Only a pass
        // over the ids, not over the lines, can notice the first.
        for (std::size_t i = 0; i < kMessageCount; ++i) {
            EXPECT_EQ(seen[i], 1) << language_tag(language) << " " << kMessageInfo[i].name
                                  << " appears " << seen[i] << " times";
        }
    }
}

TEST_F(Messages, NoIdIsUnusedInTheSources) {
    std::string sources;
    const fs::path src = fs::path(TW_SOURCE_DIR) / "src";
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const fs::path& p = entry.path();
        const std::string name = p.filename().string();
        // An id named only in the messages files does not count as used, so those files are left
        // out of the search.
        if (!entry.is_regular_file() || name.starts_with("messages")) continue;
        if (p.extension() != ".cpp" && p.extension() != ".h") continue;
        std::ifstream in(p, std::ios::binary);
        sources.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Without this stop, a wrong source path would report every id as unused instead of the real
    // cause.
    ASSERT_NE(sources.find("Msg::"), std::string::npos) << "no sources read below " << src;
    for (const MessageInfo& info : kMessageInfo) {
        // A plain text search: an id counts as used only where it is spelt with Msg:: in front,
        // and a mention in a comment counts too.
        const std::string use = "Msg::" + std::string(info.name);
        bool used = false;
        for (std::size_t at = sources.find(use); at != std::string::npos && !used;
             at = sources.find(use, at + 1)) {
            const char next = at + use.size() < sources.size() ? sources[at + use.size()] : ' ';
            // The name must end here, or a longer id would hide an unused shorter one:
            // Msg::log_start would be found inside Msg::log_start_failed, where the next character
            // is an underscore. The cast is needed because isalnum is undefined for negative char
            // values.
            used = !(std::isalnum(static_cast<unsigned char>(next)) || next == '_');
        }
        EXPECT_TRUE(used) << info.name << " is used nowhere in src/";
    }
}

TEST_F(Messages, ArgumentsFillTheirPlacesAndNothingElse) {
    // Values that look like placeholders stay as given; a place without an
    // argument stays visible.
    EXPECT_EQ(tr_in(Language::zh_CN, Msg::log_start_failed,
                    {{"appid", 440u}, {"error", "{appid} {error}"}}),
              "AppID 440 启动失败: {appid} {error}");
    EXPECT_EQ(tr_in(Language::en, Msg::log_start_failed, {{"error", "no such file"}}),
              "AppID {appid} failed to start: no such file");
    // Arguments are matched by name: they come here in another order than in the text, and as int,
    // long and string values.
    EXPECT_EQ(tr_in(Language::zh_CN, Msg::log_init_retry,
                    {{"error", "x"}, {"attempt", 2}, {"seconds", 15L}, {"appid", "730"}}),
              "AppID 730 初始化失败，15 秒后重试（第 2 次）: x");
}

TEST_F(Messages, TextsFollowTheLanguageAtOnce) {
    const TrayFacts idling{true, 2, 1'700'000'000'000, 2};
    // 65 minutes in milliseconds, the unit of the start time, which makes the 1 h 5 min in the
    // tooltips.
    const std::uint64_t later = 1'700'000'000'000 + 65 * 60'000;
    set_ui_language(Language::en);
    EXPECT_EQ(tray_view(idling, later).tooltip, "Tarn Wick · games idling: 2 · 1 h 5 min");
    EXPECT_EQ(tray_view({false, 0, 0, 1}, later).tooltip, "Tarn Wick · not idling");
    EXPECT_EQ(duration_text(90), "1 h 30 min");
    IdleEvent closed;
    closed.kind = IdleEvent::Kind::steam_closed;
    closed.games = {{"Portal 2", {}}};
    const auto n = notification_for(closed);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->title, "The Steam client has closed");
    EXPECT_EQ(n->body, "Stopped idling (games: 1). Open Steam again and log in.");
    const std::string help = help_text();
    EXPECT_NE(help.find("Usage: tarn-wick [options]"), std::string::npos) << help;
    EXPECT_NE(help.find("Commands:"), std::string::npos) << help;
    EXPECT_EQ(help.find("用法"), std::string::npos) << help;

    // The same facts and the same event are used again, so only the language can change the texts.
    set_ui_language(Language::zh_CN);
    EXPECT_EQ(tray_view(idling, later).tooltip, "Tarn Wick · 挂机中 2 个游戏 · 1 小时 5 分钟");
    EXPECT_EQ(notification_for(closed)->body, "已停止挂机（1 个游戏）。请重新打开并登录 Steam。");
    EXPECT_NE(help_text().find("用法: tarn-wick [选项]"), std::string::npos);
}

// The goals', the schedule's and the command line's texts, built from their
// parts, read as English sentences.
TEST_F(Messages, GoalScheduleAndCommandLineTextsSpeakEnglish) {
    set_ui_language(Language::en);
    // Both goals are set; the GoalKind passed to goal_message picks which one the sentence names.
    // In the progress text 125 minutes become 2.1 h, and 30.5 minutes are shown as 30.
    GameGoal both;
    both.target_hours = 12.5;
    both.max_idle_minutes = 90;
    AppStatus idling;
    idling.steamRunning = true;
    idling.idling = true;
    idling.idleStartedAt = 1'000;
    GameInfo spacewar;
    spacewar.appid = 480;
    spacewar.name = "Spacewar";
    idling.idleApps = {spacewar};
    // The parse result has two layers: empty, or a value that is either a command or an error.
    // Only an error gives its text; the other outcomes give a marker that matches no expected
    // sentence. The arguments start with the program's name.
    const auto subcommand_error = [](std::vector<std::string> args) {
        const auto parsed = parse_subcommand(args);
        return parsed && !*parsed ? parsed->error() : std::string("(no error)");
    };
    const auto window_error = [](const nlohmann::json& value) {
        const auto window = window_from_json(value);
        return window ? std::string("(no error)") : window.error();
    };
    // The got texts are built while this array is initialised, so English must already be set
    // above.
    const struct {
        const char* what;
        std::string got;
        std::string english;
    } cases[] = {
        {"goal met while idling", goal_message(GoalKind::target_hours, both, "Portal 2", false),
         "Portal 2: play time has reached the goal of 12.5 h; stopped idling"},
        {"goal met before the start", goal_message(GoalKind::max_idle, both, "Portal 2", true),
         "Portal 2: already idled for the goal of 90 min; not starting it"},
        {"goal progress", goal_progress_text(both, 125, 30.5), "2.1 / 12.5 h · 30 / 90 min"},
        {"schedule window's end",
         window_error({{"days", {1}}, {"start", "18:00"}, {"end", "25:00"}}),
         "A schedule window's end time should be written as hours:minutes, e.g. 18:00"},
        {"schedule window's day",
         window_error({{"days", {8}}, {"start", "18:00"}, {"end", "20:00"}}),
         "A schedule window's days can only be 1 (Monday) to 7 (Sunday)"},
        {"unknown argument", subcommand_error({"tarn-wick", "stop", "--now"}),
         "stop does not take the argument “--now”"},
        {"option without its value",
         subcommand_error({"tarn-wick", "idle", "730", "--until-hours"}),
         "--until-hours needs a value"},
        {"status while idling", status_report(idling, 1'000 + 65 * 60'000, false),
         "Steam client: running\nIdling: games: 1, for 1 h 5 min\n  480         Spacewar\n"},
        {"status without a client", status_report(AppStatus{}, 0, false),
         "Steam client: not running\nIdling: not started\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.got, c.english);
    }
    set_ui_language(Language::zh_CN);
    EXPECT_EQ(goal_message(GoalKind::max_idle, both, "Portal 2", true),
              "Portal 2 已挂机满目标 90 分钟，不再启动");
}

// The expected language changes at each step, so no check can pass on a value left over from the
// one before. An explicit choice wins over the system's language, and choosing system again picks
// up the value set in the meantime.
TEST_F(Messages, TheChoiceSystemFollowsTheSystemsLanguage) {
    set_system_language(Language::en);
    apply_language_choice(LanguageChoice::system);
    EXPECT_EQ(ui_language(), Language::en);
    apply_language_choice(LanguageChoice::zh_CN);
    EXPECT_EQ(ui_language(), Language::zh_CN);
    set_system_language(Language::zh_CN);
    apply_language_choice(LanguageChoice::en);
    EXPECT_EQ(ui_language(), Language::en);
    apply_language_choice(LanguageChoice::system);
    EXPECT_EQ(ui_language(), Language::zh_CN);
}

}  // namespace
}  // namespace tw
