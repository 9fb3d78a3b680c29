// The names of write_file_atomic's temporary files, shared by both systems:
// "<target's name>.tmp-<process ID>-<n>".
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw::platform {

inline std::string temp_file_suffix(std::uint32_t pid, unsigned n) {
    return ".tmp-" + std::to_string(pid) + "-" + std::to_string(n);
}

// The process ID in the name of a temporary file for target_name, or nothing
// when name is not of that form.
inline std::optional<std::uint32_t> temp_file_pid(std::string_view name,
                                                  std::string_view target_name) {
    constexpr std::string_view kInfix = ".tmp-";
    if (!name.starts_with(target_name)) return std::nullopt;
    name.remove_prefix(target_name.size());
    if (!name.starts_with(kInfix)) return std::nullopt;
    name.remove_prefix(kInfix.size());
    std::uint32_t pid = 0;
    const char* end = name.data() + name.size();
    auto [dash, ec] = std::from_chars(name.data(), end, pid);
    if (ec != std::errc() || dash == name.data() || dash == end || *dash != '-')
        return std::nullopt;
    std::string_view counter(dash + 1, static_cast<std::size_t>(end - (dash + 1)));
    if (counter.empty() || counter.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return pid;
}

}  // namespace tw::platform
