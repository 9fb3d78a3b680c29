#include "commands.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

#include "messages.h"

namespace tw {

namespace {

using json = nlohmann::json;

// A whole JSON number from 0 to 4294967295.
std::optional<std::uint32_t> to_appid(const json& v) {
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n <= 0xFFFFFFFFull) return static_cast<std::uint32_t>(n);
        return std::nullopt;
    }
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        if (n >= 0 && n <= 0xFFFFFFFFll) return static_cast<std::uint32_t>(n);
        return std::nullopt;
    }
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (std::isfinite(d) && d >= 0 && d <= 4294967295.0 && std::floor(d) == d) {
            return static_cast<std::uint32_t>(d);
        }
    }
    return std::nullopt;
}

Error bad_arg(std::string_view command, std::string_view key, std::string_view why) {
    return error("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                 "`: " + std::string(why));
}

const json* find_arg(const json& args, std::string_view key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

Result<std::uint32_t> appid_arg(const json& args, std::string_view command, std::string_view key) {
    const json* v = find_arg(args, key);
    if (!v) return bad_arg(command, key, "missing required key " + std::string(key));
    if (auto id = to_appid(*v)) return *id;
    return bad_arg(command, key, "expected a whole number from 0 to 4294967295, got " + v->dump());
}

// get_status's optional argument: the revision of the game list that the
// page holds.
Result<std::optional<std::uint64_t>> games_revision_arg(const json& args) {
    const json* v = find_arg(args, "gamesRevision");
    if (!v) return std::optional<std::uint64_t>{};
    if (v->is_number_integer() && *v >= 0) return std::optional{v->get<std::uint64_t>()};
    return bad_arg("get_status", "gamesRevision", "expected a whole number, got " + v->dump());
}

Result<std::vector<std::uint32_t>> appids_arg(const json& args, std::string_view command,
                                              std::string_view key) {
    const json* v = find_arg(args, key);
    if (!v) return bad_arg(command, key, "missing required key " + std::string(key));
    if (!v->is_array()) return bad_arg(command, key, "expected an array, got " + v->dump());
    std::vector<std::uint32_t> out;
    out.reserve(v->size());
    for (const auto& item : *v) {
        auto id = to_appid(item);
        if (!id) {
            return bad_arg(command, key,
                           "expected whole numbers from 0 to 4294967295, got " + item.dump());
        }
        out.push_back(*id);
    }
    return out;
}

json to_json(const std::vector<std::uint32_t>& ids) {
    json a = json::array();
    for (auto id : ids) a.push_back(id);
    return a;
}

// The answer of a command: a JSON value, or (get_status) JSON text already
// encoded.
struct Answer {
    json value;
    std::optional<std::string> text;
};

Answer null_answer() {
    return Answer{nullptr, std::nullopt};
}

// One game's goals as the page shows them: the goals, the minutes idled,
// the progress text, how far along (0 … 1) and whether a goal is met.
json goal_view(const CommandContext& ctx, std::uint32_t appid, const GameGoal& settled) {
    GameGoal goal = settled;
    if (ctx.idle_minutes) {
        if (auto now = ctx.idle_minutes->goal_now(appid)) goal.idled_minutes = now->idled_minutes;
    }
    std::uint64_t played = 0;
    if (ctx.playtime) {
        const PlaytimeMap& known = ctx.playtime->playtime();
        if (auto it = known.find(appid); it != known.end()) played = it->second.minutes;
    }
    if (ctx.idle_minutes) played = std::max(played, ctx.idle_minutes->played(appid).value_or(0));
    return json{{"targetHours", goal.target_hours},
                {"maxIdleMinutes", goal.max_idle_minutes},
                {"idledMinutes", std::floor(goal.idled_minutes * 10 + 0.5) / 10},
                {"progress", goal_progress_text(goal, played, goal.idled_minutes)},
                {"fraction", goal_fraction(goal, played, goal.idled_minutes)},
                {"reached", goal_reached(goal, played, goal.idled_minutes).has_value()}};
}

// {"<appid>": view} for every game that has a goal.
json goals_view(const CommandContext& ctx) {
    json games = json::object();
    if (!ctx.settings) return games;
    for (const auto& [appid, goal] : ctx.settings->get().games) {
        if (goal.any()) games[std::to_string(appid)] = goal_view(ctx, appid, goal);
    }
    return games;
}

// A number that moves on whenever a goal or its progress text changes (not
// with every tenth of a minute idled).
std::uint64_t goals_revision(CommandContext& ctx) {
    std::string seen;
    const json games = goals_view(ctx);
    for (const auto& [appid, view] : games.items()) {
        seen += appid + ':' + view["targetHours"].dump() + ',' + view["maxIdleMinutes"].dump() +
                ',' + view["progress"].get<std::string>() + ',' + view["reached"].dump() + ';';
    }
    std::lock_guard lock(ctx.goals_seen->mutex);
    if (seen != ctx.goals_seen->last) {
        ctx.goals_seen->last = std::move(seen);
        ++ctx.goals_seen->revision;
    }
    return ctx.goals_seen->revision;
}

Result<Answer> get_status(CommandContext& ctx, const json& args) {
    auto held = games_revision_arg(args);
    if (!held) return Error{held.error()};
    std::string text = status_json(*ctx.state, *held);
    // The status object ends with its closing brace: the revision goes
    // before it.
    if (!text.empty() && text.back() == '}') {
        // The language of the program's texts, so that the page notices a
        // switch made elsewhere.
        text.insert(text.size() - 1, ",\"goalsRevision\":" + std::to_string(goals_revision(ctx)) +
                                         ",\"uiLanguage\":\"" +
                                         std::string(language_tag(ui_language())) + "\"");
    }
    return Answer{nullptr, std::move(text)};
}

Result<Answer> get_goals(CommandContext& ctx, const json&) {
    return Answer{json{{"games", goals_view(ctx)}}, std::nullopt};
}

// {"appid": n, "targetHours": h, "maxIdleMinutes": m}: 0 or absent is no
// such goal. Answers the game's entry as get_goals shows it.
Result<Answer> set_goal(CommandContext& ctx, const json& args) {
    auto id = appid_arg(args, "set_goal", "appid");
    if (!id) return Error{id.error()};
    nlohmann::ordered_json given = nlohmann::ordered_json::object();
    for (const char* key : {"targetHours", "maxIdleMinutes"}) {
        if (const json* v = find_arg(args, key); v != nullptr && !v->is_null()) given[key] = *v;
    }
    auto goal = goal_from_json(given);
    if (!goal) return Error{goal.error()};
    if (!ctx.settings) return error(tr(Msg::error_settings_unavailable));
    auto saved = ctx.settings->set_goal(*id, goal->target_hours, goal->max_idle_minutes);
    if (!saved) return Error{saved.error()};
    return Answer{goal_view(ctx, *id, *saved), std::nullopt};
}

Result<Answer> start_idle(CommandContext& ctx, const json& args) {
    auto ids = appids_arg(args, "start_idle", "appids");
    if (!ids) return Error{ids.error()};
    ctx.tx.send(StartIdle{std::move(*ids)});
    return null_answer();
}

// Without "appids" (or with an empty list) every game stops.
Result<Answer> stop_idle(CommandContext& ctx, const json& args) {
    StopIdle message;
    if (find_arg(args, "appids") != nullptr) {
        auto ids = appids_arg(args, "stop_idle", "appids");
        if (!ids) return Error{ids.error()};
        message.appids = std::move(*ids);
    }
    ctx.tx.send(std::move(message));
    return null_answer();
}

Result<Answer> clear_data(CommandContext& ctx, const json&) {
    // The settings go back to their defaults before the answer: the page
    // reads them again as soon as it has it, and the engine's part of the
    // clearing may come later. (The engine resets them as well.)
    if (ctx.settings) {
        ctx.settings->reset();
        apply_language_choice(ctx.settings->get().language);
    }
    ctx.tx.send(ClearData{});
    return null_answer();
}

Result<Answer> refresh_games(CommandContext& ctx, const json&) {
    ctx.tx.send(RefreshGames{});
    return null_answer();
}

Result<Answer> toggle_favorite(CommandContext& ctx, const json& args) {
    auto id = appid_arg(args, "toggle_favorite", "appid");
    if (!id) return Error{id.error()};
    return Answer{to_json(tw::toggle_favorite(*ctx.state, *id)), std::nullopt};
}

Result<Answer> save_selection(CommandContext& ctx, const json& args) {
    auto ids = appids_arg(args, "save_selection", "appids");
    if (!ids) return Error{ids.error()};
    tw::save_selection(*ctx.state, std::move(*ids));
    return null_answer();
}

// Starts the self-removal; on success the application ends 300 ms later, so
// that the answer still reaches the page.
Result<Answer> uninstall(CommandContext& ctx, const json&) {
    Status started = ctx.launch_uninstall();
    if (!started) return Error{started.error()};
    if (ctx.package_install) {
        if (auto package = ctx.package_install())
            push_log(*ctx.state, package_install_note(*package));
    }
    std::thread([exit_app = ctx.exit_app] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (exit_app) exit_app(0);
    }).detach();
    return null_answer();
}

// What the uninstall removes, for the page's confirmation dialog:
// {"package": name, "removeCommand": text, "note": the text to show} for a
// copy that a system package installed (its files stay), all null otherwise.
Result<Answer> uninstall_info(CommandContext& ctx, const json&) {
    std::optional<PackageInstall> package;
    if (ctx.package_install) package = ctx.package_install();
    if (!package)
        return Answer{json{{"package", nullptr}, {"removeCommand", nullptr}, {"note", nullptr}},
                      std::nullopt};
    return Answer{json{{"package", package->package},
                       {"removeCommand", package->remove_command},
                       {"note", package_install_note(*package)}},
                  std::nullopt};
}

// The settings as the page shows them, with whether a tray shows the icon
// (without one, closing the window ends the program) and the language the
// texts are in.
json page_settings(const CommandContext& ctx, const Settings& settings) {
    json out = settings_for_page(settings);
    out["trayAvailable"] = ctx.tray_available ? ctx.tray_available() : true;
    out["uiLanguage"] = language_tag(ui_language());
    return out;
}

Result<Answer> get_settings(CommandContext& ctx, const json&) {
    return Answer{page_settings(ctx, ctx.settings ? ctx.settings->get() : Settings{}),
                  std::nullopt};
}

// Applies the settings the page changed ({"settings": {...}}, any of the
// page's keys) at once and answers all of them, with the language that the
// texts are in from now on.
Result<Answer> set_settings(CommandContext& ctx, const json& args) {
    const json* change = find_arg(args, "settings");
    if (!change) return bad_arg("set_settings", "settings", "missing required key settings");
    if (!ctx.settings) return error(tr(Msg::error_settings_unavailable));
    auto next = ctx.settings->apply_page_change(*change);
    if (!next) return Error{next.error()};
    // The tray, later run-log lines and notifications follow at once.
    apply_language_choice(next->language);
    return Answer{page_settings(ctx, *next), std::nullopt};
}

// The play time last read from Steam's files and when:
// {"readAt": ms, "apps": {"<appid>": {"minutes": m, "lastPlayed": unix seconds}}}.
Result<Answer> get_playtime(CommandContext& ctx, const json&) {
    json apps = json::object();
    std::uint64_t read_at = 0;
    if (ctx.playtime) {
        read_at = ctx.playtime->read_at();
        for (const auto& [appid, p] : ctx.playtime->playtime()) {
            apps[std::to_string(appid)] = {{"minutes", p.minutes}, {"lastPlayed", p.last_played}};
        }
    }
    return Answer{json{{"readAt", read_at}, {"apps", std::move(apps)}}, std::nullopt};
}

struct CommandEntry {
    std::string_view name;
    Result<Answer> (*handler)(CommandContext&, const json&);
};

// Every command the page can call, compared exactly and case-sensitively.
constexpr CommandEntry kCommands[] = {
    {"get_status", get_status},
    {"start_idle", start_idle},
    {"stop_idle", stop_idle},
    {"clear_data", clear_data},
    {"toggle_favorite", toggle_favorite},
    {"save_selection", save_selection},
    {"uninstall", uninstall},
    {"uninstall_info", uninstall_info},
    {"refresh_games", refresh_games},
    {"get_settings", get_settings},
    {"set_settings", set_settings},
    {"get_playtime", get_playtime},
    {"get_goals", get_goals},
    {"set_goal", set_goal},
};

const CommandEntry* find_command(std::string_view name) {
    for (const auto& entry : kCommands)
        if (entry.name == name) return &entry;
    return nullptr;
}

Error unknown_command(const std::string& name) {
    return error("unknown command `" + name + "`");
}

}  // namespace

Result<nlohmann::json> handle_command(CommandContext& ctx, const std::string& name,
                                      const nlohmann::json& args) {
    const CommandEntry* command = find_command(name);
    if (!command) return unknown_command(name);
    auto answer = command->handler(ctx, args);
    if (!answer) return Error{answer.error()};
    if (answer->text) {
        auto parsed = json::parse(*answer->text, nullptr, false);
        if (parsed.is_discarded()) return error("cannot encode the answer of `" + name + "`");
        return parsed;
    }
    return std::move(answer->value);
}

Result<std::string> handle_command_text(CommandContext& ctx, const std::string& name,
                                        const std::string& args_json) {
    const CommandEntry* command = find_command(name);
    if (!command) return unknown_command(name);
    json args = json::object();
    if (!args_json.empty()) {
        args = json::parse(args_json, nullptr, false);
        if (args.is_discarded()) {
            return error("invalid args for command `" + name + "`: the arguments are not JSON");
        }
    }
    auto answer = command->handler(ctx, args);
    if (!answer) return Error{answer.error()};
    if (answer->text) return std::move(*answer->text);
    // Invalid UTF-8 cannot occur in these answers (numbers and null only),
    // but never let the encoder throw.
    return answer->value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace tw
