#include "platform/clock.h"

#include <time.h>

namespace tw::platform {

std::uint64_t steady_ms() {
    // CLOCK_MONOTONIC, not CLOCK_BOOTTIME: time asleep must not count.
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
           static_cast<std::uint64_t>(ts.tv_nsec) / 1'000'000u;
}

}  // namespace tw::platform
