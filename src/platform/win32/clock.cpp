#include "platform/clock.h"

#include <realtimeapiset.h>
#include <windows.h>

namespace tw::platform {

std::uint64_t steady_ms() {
    // Unbiased: the time the computer spent asleep or hibernating is left
    // out. In units of 100 ns.
    ULONGLONG t = 0;
    ::QueryUnbiasedInterruptTime(&t);
    return static_cast<std::uint64_t>(t) / 10'000u;
}

}  // namespace tw::platform
