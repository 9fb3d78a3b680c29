#include "shell/win32/single_instance.h"

namespace tw::shell::win32 {

namespace {

std::wstring mutex_name(const std::wstring& app_id) {
    return L"Local\\" + app_id;
}

std::wstring event_name(const std::wstring& app_id) {
    return L"Local\\" + app_id + L".show";
}

struct Listener {
    void (*on_hand_over)(void*);
    void* ctx;
};

void CALLBACK signalled(void* p, BOOLEAN) {
    auto* l = static_cast<Listener*>(p);
    l->on_hand_over(l->ctx);
}

}  // namespace

bool claim_instance(const std::wstring& app_id) {
    // Never closed: the mutex marks this instance for as long as it lives.
    HANDLE m = CreateMutexW(nullptr, TRUE, mutex_name(app_id).c_str());
    if (m == nullptr) return false;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(m);
        return false;
    }
    return true;
}

bool instance_running(const std::wstring& app_id) {
    HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, mutex_name(app_id).c_str());
    if (m == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    CloseHandle(m);
    return true;
}

bool hand_over(const std::wstring& app_id, DWORD wait_ms) {
    const std::wstring name = event_name(app_id);
    const ULONGLONG end = GetTickCount64() + wait_ms;
    for (;;) {
        if (HANDLE ev = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str())) {
            // This start came from the user: let the running instance take
            // the foreground with it.
            AllowSetForegroundWindow(ASFW_ANY);
            const bool told = SetEvent(ev) != FALSE;
            CloseHandle(ev);
            return told;
        }
        if (GetTickCount64() >= end) return false;
        Sleep(20);
    }
}

bool listen_for_hand_overs(const std::wstring& app_id, void (*on_hand_over)(void*), void* ctx) {
    // Auto-reset: each start is one signal. Like the wait below, it lives as
    // long as the process.
    HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, event_name(app_id).c_str());
    if (ev == nullptr) return false;
    auto* listener = new Listener{on_hand_over, ctx};
    HANDLE wait = nullptr;
    if (!RegisterWaitForSingleObject(&wait, ev, signalled, listener, INFINITE, WT_EXECUTEDEFAULT)) {
        delete listener;
        CloseHandle(ev);
        return false;
    }
    return true;
}

}  // namespace tw::shell::win32
