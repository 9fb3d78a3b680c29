// read_appinfo_bytes on arbitrary bytes: must not crash, read out of bounds
// or return a pair the reader promises never to return.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library.h"
#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const auto& [appid, info] : tw::read_appinfo_bytes(bytes)) {
        if (appid == 0 || info.name.empty()) __builtin_trap();
        if (!tw::is_valid_utf8(info.name) || !tw::is_valid_utf8(info.type)) __builtin_trap();
    }
    return 0;
}
