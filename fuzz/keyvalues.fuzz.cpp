// The text key/value reader and the play-time lookups built on it, on
// arbitrary bytes: no crash, no unbounded recursion, and a tree that only
// holds valid UTF-8 when it is accepted.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto doc = tw::parse_keyvalues(text)) {
        check(*doc, 0);
        if (!tw::is_valid_utf8(text)) __builtin_trap();
    }
    if (auto id = tw::most_recent_account(text)) {
        if (!tw::account_id(*id)) __builtin_trap();
    }
    (void)tw::parse_localconfig(text);
    return 0;
}
