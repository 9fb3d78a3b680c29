/*
 * Turns the argument vector into one typed request or a one-line error. parse_subcommand picks a
 * parser by args[1] and gives it its own Options cursor, which starts at the third argument. The
 * parser moves that cursor to the end, and the first wrong argument ends it with an error, so no
 * partly filled request is returned. AppIDs pass through add_appid and the value of --for through
 * parse_duration_minutes.
 */
#include "subcommands.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "messages.h"
#include "text.h"

namespace tw {

namespace {

constexpr std::uint64_t kMaxDurationMinutes = 100'000ULL * 60;
constexpr double kMaxHours = 1'000'000;

// "--for 90m" and "--for=90m" alike. Advances i past the value.
struct Options {
    const std::vector<std::string>& args;
    std::size_t i = 2;

    bool done() const { return i >= args.size(); }
    const std::string& current() const { return args[i]; }

    // The value of the option at i when its name is `name`; nullopt when the
    // argument is another one. An option without a value is an error.
    std::optional<Result<std::string>> value_of(std::string_view name) {
        const std::string& a = args[i];
        if (a == name) {
            // i stays where it is here, so a caller has to return on this error; looping on would
            // meet the same argument again.
            if (i + 1 >= args.size())
                return Result<std::string>(error(tr(Msg::cli_missing_value, {{"option", name}})));
            // The next argument is the value whatever it looks like: "--for --json" gives
            // "--json", which the duration parser then refuses.
            i += 2;
            return Result<std::string>(args[i - 1]);
        }
        // The test for '=' keeps a longer name such as "--forever" from passing as "--for";
        // "--for=" gives an empty value.
        if (a.size() > name.size() && a.compare(0, name.size(), name) == 0 &&
            a[name.size()] == '=') {
            ++i;
            return Result<std::string>(a.substr(name.size() + 1));
        }
        return std::nullopt;
    }
};

Error unknown_argument(const std::string& command, const std::string& arg) {
    return error(tr(Msg::cli_unknown_argument, {{"command", command}, {"arg", arg}}));
}

Result<Subcommand> parse_list(Options o) {
    ListRequest r;
    for (; !o.done(); ++o.i) {
        const std::string& a = o.current();
        if (a == "--installed") {
            r.installed = true;
        } else if (a == "--favorites") {
            r.favorites = true;
        } else if (a == "--json") {
            r.json = true;
        } else {
            return unknown_argument("list", a);
        }
    }
    return Subcommand{r};
}

// An AppID argument, added to ids unless it is there already.
Status add_appid(const std::string& command, const std::string& a,
                 std::vector<std::uint32_t>& ids) {
    if (a.size() > 1 && a[0] == '-') return unknown_argument(command, a);
    std::uint32_t appid = 0;
    // parse_u32 takes "+730" and "0730" as 730, so duplicates are compared as numbers, not as
    // text.
    if (!parse_u32(a, appid) || appid == 0) return error(tr(Msg::cli_invalid_appid, {{"arg", a}}));
    if (std::find(ids.begin(), ids.end(), appid) == ids.end()) ids.push_back(appid);
    return Ok{};
}

Result<Subcommand> parse_idle(Options o) {
    IdleRequest r;
    while (!o.done()) {
        // The outer optional says whether the option matched, the inner Result whether it had a
        // value. value_of has already moved i, hence the continue; a repeated option overwrites
        // the earlier value.
        if (auto v = o.value_of("--for")) {
            if (!*v) return Error{v->error()};
            const auto minutes = parse_duration_minutes(v->value());
            if (!minutes) return error(tr(Msg::cli_bad_duration));
            r.for_minutes = *minutes;
            continue;
        }
        if (auto v = o.value_of("--until-hours")) {
            if (!*v) return Error{v->error()};
            const std::string& text = v->value();
            double hours = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), hours);
            // !(hours > 0) also catches NaN, which from_chars can read from "nan" and which hours
            // <= 0 would let through; infinity fails the upper bound, and the end check refuses
            // "10h".
            if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
                !(hours > 0) || hours > kMaxHours || text[0] == '-' || text[0] == '+') {
                return error(tr(Msg::cli_bad_until_hours));
            }
            r.until_hours = hours;
            continue;
        }
        if (auto added = add_appid("idle", o.current(), r.appids); !added)
            return Error{added.error()};
        ++o.i;
    }
    if (r.appids.empty()) return error(tr(Msg::cli_idle_needs_appid));
    return Subcommand{r};
}

Result<Subcommand> parse_stop(Options o) {
    StopRequest r;
    for (; !o.done(); ++o.i) {
        if (auto added = add_appid("stop", o.current(), r.appids); !added)
            return Error{added.error()};
    }
    return Subcommand{r};
}

Result<Subcommand> parse_status(Options o) {
    StatusRequest r;
    for (; !o.done(); ++o.i) {
        if (o.current() != "--json") return unknown_argument("status", o.current());
        r.json = true;
    }
    return Subcommand{r};
}

}  // namespace

std::optional<Result<Subcommand>> parse_subcommand(const std::vector<std::string>& args) {
    if (args.size() < 2) return std::nullopt;
    const std::string& name = args[1];
    const Options options{args};
    if (name == "list") return parse_list(options);
    if (name == "idle") return parse_idle(options);
    if (name == "stop") return parse_stop(options);
    if (name == "status") return parse_status(options);
    return std::nullopt;
}

std::optional<std::uint32_t> parse_duration_minutes(std::string_view text) {
    std::uint64_t total = 0;
    bool seen_hours = false, seen_minutes = false;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        // Each number needs one to nine digits and a unit after it. Nine digits keep n below 10^9,
        // so n * 60 can't overflow 64 bits.
        if (i == start || i - start > 9 || i == text.size()) return std::nullopt;
        std::uint64_t n = 0;
        for (std::size_t k = start; k < i; ++k)
            n = n * 10 + static_cast<std::uint64_t>(text[k] - '0');
        const char unit = text[i++];
        // Hours come before minutes, each at most once: "2h30m" gives 120 + 30 = 150, while
        // "30m2h" fails. Minutes may pass 59, as in "90m".
        if (unit == 'h' && !seen_hours && !seen_minutes) {
            seen_hours = true;
            total += n * 60;
        } else if (unit == 'm' && !seen_minutes) {
            seen_minutes = true;
            total += n;
        } else {
            return std::nullopt;
        }
        if (total > kMaxDurationMinutes) return std::nullopt;
    }
    // Empty text ends up here too, as the loop never runs.
    if (total == 0) return std::nullopt;
    return static_cast<std::uint32_t>(total);
}

std::string subcommand_usage() {
    return tr(Msg::help_commands);
}

}  // namespace tw
