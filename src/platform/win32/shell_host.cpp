// The Windows window shell (a Win32 window with an embedded browser) is not
// built yet: application mode reports that clearly and ends with code 1.
// Worker mode does not depend on it.
#include "platform/shell_host.h"

namespace tw::platform {

bool under_automation() {
    return false;
}

bool hand_over_to_running_instance(const char*) {
    return false;
}

Result<int> run_shell(const tw_shell_config&, const tw_shell_callbacks&) {
    return error(
        "cannot start the window: the Windows window shell is not available in this build");
}

}  // namespace tw::platform
