// Windows: the channel's pipe lives with the single-instance mutex in the
// window shell, which is linked into the program.
#include "platform/instance_channel.h"

#include "shell/win32/shell_win32.h"

namespace tw::platform {

std::optional<Result<std::string>> ask_running_instance(const char* app_id,
                                                        std::string_view request) {
    return shell::win32::ask_running_instance(app_id, request);
}

}  // namespace tw::platform
