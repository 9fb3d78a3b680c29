#include "commands.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

#include "config.h"
#include "uninstall.h"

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

constexpr std::array<std::string_view, 8> kCommands = {
    "get_status",      "start_idle",     "stop_idle", "clear_data",
    "toggle_favorite", "save_selection", "uninstall", "refresh_games"};

bool is_command(std::string_view name) {
    return std::find(kCommands.begin(), kCommands.end(), name) != kCommands.end();
}

Result<Answer> run(CommandContext& ctx, const std::string& name, const json& args) {
    if (name == "get_status") {
        auto held = games_revision_arg(args);
        if (!held) return Error{held.error()};
        return Answer{nullptr, status_json(*ctx.state, *held)};
    }
    if (name == "start_idle") {
        auto ids = appids_arg(args, name, "appids");
        if (!ids) return Error{ids.error()};
        ctx.tx.send(StartIdle{std::move(*ids)});
        return Answer{nullptr, std::nullopt};
    }
    if (name == "stop_idle") {
        ctx.tx.send(StopIdle{});
        return Answer{nullptr, std::nullopt};
    }
    if (name == "clear_data") {
        ctx.tx.send(ClearData{});
        return Answer{nullptr, std::nullopt};
    }
    if (name == "refresh_games") {
        ctx.tx.send(RefreshGames{});
        return Answer{nullptr, std::nullopt};
    }
    if (name == "toggle_favorite") {
        auto id = appid_arg(args, name, "appid");
        if (!id) return Error{id.error()};
        std::vector<std::uint32_t> favorites;
        {
            std::lock_guard lock(ctx.state->mutex);
            auto& inner = ctx.state->inner;
            auto& list = inner.config.favorites;
            auto it = std::find(list.begin(), list.end(), *id);
            if (it != list.end()) {
                list.erase(it);
            } else {
                list.push_back(*id);
            }
            inner.app_status.favorites = list;
            save_config(inner.config);
            favorites = list;
        }
        return Answer{to_json(favorites), std::nullopt};
    }
    if (name == "save_selection") {
        auto ids = appids_arg(args, name, "appids");
        if (!ids) return Error{ids.error()};
        {
            std::lock_guard lock(ctx.state->mutex);
            auto& inner = ctx.state->inner;
            inner.config.selected = *ids;
            inner.app_status.selected = std::move(*ids);
            save_config(inner.config);
        }
        return Answer{nullptr, std::nullopt};
    }
    if (name == "uninstall") {
        Status started = ctx.launch_uninstall ? ctx.launch_uninstall() : launch();
        if (!started) return Error{started.error()};
        std::thread([exit_app = ctx.exit_app] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (exit_app) exit_app(0);
        }).detach();
        return Answer{nullptr, std::nullopt};
    }
    return error("unknown command `" + name + "`");
}

}  // namespace

Result<nlohmann::json> handle_command(CommandContext& ctx, const std::string& name,
                                      const nlohmann::json& args) {
    auto answer = run(ctx, name, args);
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
    if (!is_command(name)) return error("unknown command `" + name + "`");
    json args = json::object();
    if (!args_json.empty()) {
        args = json::parse(args_json, nullptr, false);
        if (args.is_discarded()) {
            return error("invalid args for command `" + name + "`: the arguments are not JSON");
        }
    }
    auto answer = run(ctx, name, args);
    if (!answer) return Error{answer.error()};
    if (answer->text) return std::move(*answer->text);
    // Invalid UTF-8 cannot occur in these answers (numbers and null only),
    // but never let the encoder throw.
    return answer->value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace tw
