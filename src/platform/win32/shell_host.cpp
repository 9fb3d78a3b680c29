// Windows: the window shell (Win32 + WebView2) is linked into the program;
// WebView2 itself is loaded at run time from WebView2Loader.dll beside the
// executable, so worker processes never load a browser.
#include "platform/shell_host.h"

#include <string>

#include "shell/win32/shell_win32.h"

namespace tw::platform {

bool under_automation() {
    return false;
}

bool hand_over_to_running_instance(const char* app_id, bool show) {
    return shell::win32::hand_over_to_running_instance(app_id, show);
}

namespace {

void append_text(void* ctx, const char* text, size_t len) {
    static_cast<std::string*>(ctx)->append(text, len);
}

}  // namespace

Result<int> run_shell(const tw_shell_config& config, const tw_shell_callbacks& callbacks) {
    std::string why;
    const int code = shell::win32::run(&config, &callbacks, append_text, &why);
    if (code < 0) {
        return error("cannot run the application: " +
                     (why.empty() ? std::string("the window shell failed") : why));
    }
    return code;
}

}  // namespace tw::platform
