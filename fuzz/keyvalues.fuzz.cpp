// The text key/value reader and the play-time lookups built on it, on
// arbitrary bytes: no crash, no unbounded recursion, and a tree that only
// holds valid UTF-8 when it is accepted. The one-pass play-time reader must
// agree with the whole tree wherever the tree is accepted, whole or in
// pieces.
#include "keyvalues.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "playtime.h"
#include "text.h"

namespace {

void check(const tw::KvObject& o, std::size_t depth) {
    if (depth > tw::KvLimits{}.max_depth) __builtin_trap();
    for (const auto& e : o.entries) {
        if (!tw::is_valid_utf8(e.key)) __builtin_trap();
        if (const auto* s = std::get_if<std::string>(&e.value)) {
            if (!tw::is_valid_utf8(*s)) __builtin_trap();
        } else {
            check(std::get<tw::KvObject>(e.value), depth + 1);
        }
    }
}

// The play time as the whole tree gives it.
tw::PlaytimeMap playtime_of(const tw::KvObject& doc) {
    tw::PlaytimeMap out;
    const tw::KvObject* apps =
        doc.find_path({"UserLocalConfigStore", "Software", "Valve", "Steam", "apps"});
    if (apps == nullptr) return out;
    for (const auto& entry : apps->entries) {
        const auto* app = std::get_if<tw::KvObject>(&entry.value);
        std::uint32_t appid = 0;
        if (app == nullptr || entry.key.starts_with('+') || !tw::parse_u32(entry.key, appid))
            continue;
        tw::Playtime p;
        auto minutes = tw::kv_u64(app->text("Playtime"));
        if (minutes && *minutes <= UINT32_MAX) p.minutes = static_cast<std::uint32_t>(*minutes);
        p.last_played = tw::kv_u64(app->text("LastPlayed")).value_or(0);
        if (p.minutes != 0 || p.last_played != 0) out.try_emplace(appid, p);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto streamed = tw::parse_localconfig(text);
    if (auto doc = tw::parse_keyvalues(text)) {
        check(*doc, 0);
        if (!tw::is_valid_utf8(text)) __builtin_trap();
        const tw::PlaytimeMap expected = playtime_of(*doc);
        if (streamed.failure != tw::PlaytimeFailure::none || streamed.playtime != expected)
            __builtin_trap();
        tw::LocalconfigReader pieces;
        const std::size_t piece = 1 + size % 7;
        for (std::size_t at = 0; at < size && pieces.feed(text.substr(at, piece)); at += piece) {
        }
        auto in_pieces = pieces.finish();
        if (in_pieces.failure != tw::PlaytimeFailure::none || in_pieces.playtime != expected)
            __builtin_trap();
    }
    if (auto id = tw::most_recent_account(text)) {
        if (!tw::account_id(*id)) __builtin_trap();
    }
    return 0;
}
