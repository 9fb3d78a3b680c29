/*
 * Tells the running program its own path, empty when the /proc link cannot be read, and its
 * process id.
 */
#include "platform/self.h"

#include <unistd.h>

namespace tw::platform {

std::filesystem::path current_exe() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
}

std::uint32_t current_pid() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace tw::platform
