/*
 * Converts requests and answers to single JSON lines and back. Both parsers first pass the text
 * through parse_line, which enforces length, the single line and the object shape, and then check
 * each member's type and range before converting it. Failures come back as translated error texts
 * in a Result, so a caller gets either a fully checked value or a message.
 */
#include "cli_protocol.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "messages.h"

namespace tw {

namespace {

using json = nlohmann::json;

// More than Steam ever counts as running, fewer than a message could carry.
constexpr std::size_t kMaxAppIds = 4096;
// Equals 6,000,000 minutes, which fits the 32-bit field that parse_request narrows to.
constexpr std::uint32_t kMaxForMinutes = 100'000U * 60;
constexpr double kMaxUntilHours = 1'000'000;

// JSON escapes line breaks inside strings, so the newline added here is the only raw one and
// parse_line can rely on that. Invalid UTF-8 is replaced, as the default handler would throw.
std::string line_of(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

// What a line's errors say, for a request or an answer.
struct LineErrors {
    Msg too_long, not_one_line, not_object;
};
constexpr LineErrors kRequestErrors{Msg::proto_request_too_long, Msg::proto_request_not_one_line,
                                    Msg::proto_request_not_object};
constexpr LineErrors kAnswerErrors{Msg::proto_answer_too_long, Msg::proto_answer_not_one_line,
                                   Msg::proto_answer_not_object};

// The size check comes first, so an overlong text is never parsed, and it counts the line end.
Result<json> parse_line(std::string_view line, const LineErrors& what) {
    if (line.size() > kMaxChannelMessage) return error(tr(what.too_long));
    // Removes just one line end; a text ending in two still contains a newline and is refused by
    // the next check.
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (line.find('\n') != std::string_view::npos) return error(tr(what.not_one_line));
    // The false argument turns parse exceptions off; malformed text yields a discarded value,
    // which the next line refuses.
    json value = json::parse(line, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return error(tr(what.not_object));
    return value;
}

// A missing list is an error but an empty one is valid here. That matters for stop, where empty
// means all games: leaving the member out cannot stop everything by accident.
Result<std::vector<std::uint32_t>> appids_of(const json& request) {
    auto it = request.find("appids");
    if (it == request.end() || !it->is_array()) return error(tr(Msg::proto_no_appids));
    // Also bounds the duplicate search below, which scans the collected ids for each entry.
    if (it->size() > kMaxAppIds) return error(tr(Msg::proto_too_many_appids));
    std::vector<std::uint32_t> ids;
    for (const json& v : *it) {
        // The type test must come first, as it keeps -5 and 730.0 from being converted. The upper
        // bound is checked in 64 bits because 4294967296 would become 0 once narrowed.
        if (!v.is_number_unsigned() || v.get<std::uint64_t>() == 0 ||
            v.get<std::uint64_t>() > 0xFFFFFFFFULL) {
            return error(tr(Msg::proto_bad_appid,
                            {{"value", v.dump(-1, ' ', false, json::error_handler_t::replace)}}));
        }
        const auto id = static_cast<std::uint32_t>(v.get<std::uint64_t>());
        // Keeps the first occurrence and the order: 730, 10, 730 becomes 730, 10.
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

// Optional members that are absent leave the request struct's defaults in place, while present
// ones must have the right type. Members it does not look for are ignored.
Result<Subcommand> parse_request(std::string_view line) {
    auto parsed = parse_line(line, kRequestErrors);
    if (!parsed) return Error{parsed.error()};
    const json& r = *parsed;
    auto command = r.find("command");
    if (command == r.end() || !command->is_string()) return error(tr(Msg::proto_no_command));
    const std::string name = command->get<std::string>();
    if (name == "idle") {
        auto ids = appids_of(r);
        if (!ids) return Error{ids.error()};
        // Only idle refuses an empty list; stop passes it on.
        if (ids->empty()) return error(tr(Msg::cli_idle_needs_appid));
        IdleRequest idle;
        idle.appids = std::move(*ids);
        if (auto f = r.find("forMinutes"); f != r.end()) {
            // Compared in 64 bits before the cast, so a large number cannot wrap into the
            // permitted range.
            if (!f->is_number_unsigned() || f->get<std::uint64_t>() > kMaxForMinutes)
                return error(tr(Msg::proto_bad_field, {{"field", "forMinutes"}}));
            idle.for_minutes = static_cast<std::uint32_t>(f->get<std::uint64_t>());
        }
        if (auto h = r.find("untilHours"); h != r.end()) {
            if (!h->is_number()) return error(tr(Msg::proto_bad_field, {{"field", "untilHours"}}));
            const double hours = h->get<double>();
            // Both range comparisons are false for NaN, so the finite test is needed to refuse it.
            // Zero passes and means no hours goal.
            if (!std::isfinite(hours) || hours < 0 || hours > kMaxUntilHours)
                return error(tr(Msg::proto_bad_field, {{"field", "untilHours"}}));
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
            if (!j->is_boolean()) return error(tr(Msg::proto_bad_field, {{"field", "json"}}));
            status.json = j->get<bool>();
        }
        return Subcommand{status};
    }
    return error(tr(Msg::proto_unknown_request, {{"name", name}}));
}

std::string encode_answer(const ChannelAnswer& answer) {
    return line_of(json{{"code", answer.code}, {"out", answer.out}, {"err", answer.err}});
}

Result<ChannelAnswer> parse_answer(std::string_view line) {
    auto parsed = parse_line(line, kAnswerErrors);
    if (!parsed) return Error{parsed.error()};
    const json& a = *parsed;
    auto code = a.find("code");
    auto out = a.find("out");
    auto err = a.find("err");
    // Each member is compared with end before its iterator is used, so the order inside these
    // conditions matters. All three members are required, even when a text is empty.
    if (code == a.end() || !code->is_number_integer() || out == a.end() || !out->is_string() ||
        err == a.end() || !err->is_string()) {
        return error(tr(Msg::proto_answer_incomplete));
    }
    // Read as 64 bits so that the range test precedes the cast to int. An unsigned value beyond
    // the signed range turns negative, as 18446744073709551615 becomes -1, and is refused too.
    const auto n = code->get<std::int64_t>();
    if (n < 0 || n > 255) return error(tr(Msg::proto_answer_bad_code));
    return ChannelAnswer{static_cast<int>(n), out->get<std::string>(), err->get<std::string>()};
}

}  // namespace tw
