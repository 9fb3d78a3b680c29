// The readers of the Steam client's text files and the lower-casing on
// arbitrary text. The first byte picks the key looked up.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library.h"
#include "text.h"
#include "unicode_lower.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static constexpr std::string_view keys[] = {"path", "name", "appid", ""};
    std::string_view key = keys[data[0] % 4];
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    bool valid = tw::is_valid_utf8(text);

    if (auto value = tw::find_value(text, key)) {
        if (value->size() > text.size()) __builtin_trap();
        if (valid && !tw::is_valid_utf8(*value)) __builtin_trap();
    }
    for (const auto& folder : tw::library_folder_lines(text)) {
        if (folder.empty() || folder.size() > text.size()) __builtin_trap();
        if (valid && !tw::is_valid_utf8(folder)) __builtin_trap();
    }
    std::string lower = tw::lower_full(text);
    if (!tw::is_valid_utf8(lower)) __builtin_trap();
    if (tw::lower_full(lower) != lower) __builtin_trap();  // lower-casing is stable
    return 0;
}
