// Facts about the running process.
#pragma once

#include <cstdint>
#include <filesystem>

namespace tw::platform {

// The path of the running executable file.
std::filesystem::path current_exe();

// This process's ID.
std::uint32_t current_pid();

}  // namespace tw::platform
