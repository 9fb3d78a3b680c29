#include "platform/stop_request.h"

#include <windows.h>

#include <atomic>

namespace tw::platform {

namespace {

std::atomic<bool> g_stop{false};
HANDLE g_finished = nullptr;

// Longer than the ending takes, shorter than the system's five seconds
// after a close of the console.
constexpr DWORD kCloseWaitMs = 4500;

BOOL WINAPI on_console_event(DWORD event) {
    g_stop = true;
    switch (event) {
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // The process ends when this returns: wait for the workers.
            if (g_finished != nullptr) WaitForSingleObject(g_finished, kCloseWaitMs);
            return TRUE;
        default:
            return TRUE;
    }
}

}  // namespace

void catch_stop_requests() {
    g_finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool stop_requested() {
    return g_stop;
}

void stop_finished() {
    if (g_finished != nullptr) SetEvent(g_finished);
}

}  // namespace tw::platform
