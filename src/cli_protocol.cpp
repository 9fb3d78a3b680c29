#include "cli_protocol.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace tw {

namespace {

using json = nlohmann::json;

// More than Steam ever counts as running, fewer than a message could carry.
constexpr std::size_t kMaxAppIds = 4096;
constexpr std::uint32_t kMaxForMinutes = 100'000U * 60;
constexpr double kMaxUntilHours = 1'000'000;

std::string line_of(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

Result<json> parse_line(std::string_view line, std::string_view what) {
    if (line.size() > kMaxChannelMessage) return error(std::string(what) + "过长");
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (line.find('\n') != std::string_view::npos) return error(std::string(what) + "应只有一行");
    json value = json::parse(line, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return error(std::string(what) + "不是 JSON 对象");
    return value;
}

Result<std::vector<std::uint32_t>> appids_of(const json& request) {
    auto it = request.find("appids");
    if (it == request.end() || !it->is_array()) return error("请求缺少 appids 数组");
    if (it->size() > kMaxAppIds) return error("请求中的 AppID 过多");
    std::vector<std::uint32_t> ids;
    for (const json& v : *it) {
        if (!v.is_number_unsigned() || v.get<std::uint64_t>() == 0 ||
            v.get<std::uint64_t>() > 0xFFFFFFFFULL) {
            return error("请求中的 AppID 无效: " +
                         v.dump(-1, ' ', false, json::error_handler_t::replace));
        }
        const auto id = static_cast<std::uint32_t>(v.get<std::uint64_t>());
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    return ids;
}

}  // namespace

std::string encode_request(const Subcommand& request) {
    if (const auto* idle = std::get_if<IdleRequest>(&request)) {
        return line_of(json{{"command", "idle"},
                            {"appids", idle->appids},
                            {"forMinutes", idle->for_minutes},
                            {"untilHours", idle->until_hours}});
    }
    if (const auto* stop = std::get_if<StopRequest>(&request))
        return line_of(json{{"command", "stop"}, {"appids", stop->appids}});
    if (const auto* status = std::get_if<StatusRequest>(&request))
        return line_of(json{{"command", "status"}, {"json", status->json}});
    return std::string();
}

Result<Subcommand> parse_request(std::string_view line) {
    auto parsed = parse_line(line, "请求");
    if (!parsed) return Error{parsed.error()};
    const json& r = *parsed;
    auto command = r.find("command");
    if (command == r.end() || !command->is_string()) return error("请求缺少 command");
    const std::string name = command->get<std::string>();
    if (name == "idle") {
        auto ids = appids_of(r);
        if (!ids) return Error{ids.error()};
        if (ids->empty()) return error("idle 至少需要一个 AppID");
        IdleRequest idle;
        idle.appids = std::move(*ids);
        if (auto f = r.find("forMinutes"); f != r.end()) {
            if (!f->is_number_unsigned() || f->get<std::uint64_t>() > kMaxForMinutes)
                return error("请求中的 forMinutes 无效");
            idle.for_minutes = static_cast<std::uint32_t>(f->get<std::uint64_t>());
        }
        if (auto h = r.find("untilHours"); h != r.end()) {
            if (!h->is_number()) return error("请求中的 untilHours 无效");
            const double hours = h->get<double>();
            if (!std::isfinite(hours) || hours < 0 || hours > kMaxUntilHours)
                return error("请求中的 untilHours 无效");
            idle.until_hours = hours;
        }
        return Subcommand{std::move(idle)};
    }
    if (name == "stop") {
        auto ids = appids_of(r);
        if (!ids) return Error{ids.error()};
        return Subcommand{StopRequest{std::move(*ids)}};
    }
    if (name == "status") {
        StatusRequest status;
        if (auto j = r.find("json"); j != r.end()) {
            if (!j->is_boolean()) return error("请求中的 json 无效");
            status.json = j->get<bool>();
        }
        return Subcommand{status};
    }
    return error("未知的请求 “" + name + "”");
}

std::string encode_answer(const ChannelAnswer& answer) {
    return line_of(json{{"code", answer.code}, {"out", answer.out}, {"err", answer.err}});
}

Result<ChannelAnswer> parse_answer(std::string_view line) {
    auto parsed = parse_line(line, "回答");
    if (!parsed) return Error{parsed.error()};
    const json& a = *parsed;
    auto code = a.find("code");
    auto out = a.find("out");
    auto err = a.find("err");
    if (code == a.end() || !code->is_number_integer() || out == a.end() || !out->is_string() ||
        err == a.end() || !err->is_string()) {
        return error("回答缺少 code、out 或 err");
    }
    const auto n = code->get<std::int64_t>();
    if (n < 0 || n > 255) return error("回答中的 code 无效");
    return ChannelAnswer{static_cast<int>(n), out->get<std::string>(), err->get<std::string>()};
}

}  // namespace tw
