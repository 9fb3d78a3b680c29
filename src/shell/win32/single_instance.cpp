#include "shell/win32/single_instance.h"

namespace tw::shell::win32 {

namespace {

// Marks our hand-over among WM_COPYDATA messages.
constexpr ULONG_PTR kHandOverTag = 0x544B5731;  // "1WKT"

std::wstring mutex_name(const std::wstring& app_id) {
    return L"Local\\" + app_id;
}

std::wstring receiver_class(const std::wstring& app_id) {
    return app_id + L".instance";
}

struct Receiver {
    void (*on_hand_over)(void*);
    void* ctx;
};

LRESULT CALLBACK receiver_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    } else if (msg == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lp);
        auto* r = reinterpret_cast<Receiver*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (data != nullptr && data->dwData == kHandOverTag && r != nullptr) {
            // The second start can end now; showing the window is ours.
            ReplyMessage(TRUE);
            r->on_hand_over(r->ctx);
            return TRUE;
        }
        return FALSE;
    }
    (void)wp;
    return DefWindowProcW(hwnd, msg, wp, lp);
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
    const std::wstring cls = receiver_class(app_id);
    const ULONGLONG end = GetTickCount64() + wait_ms;
    for (;;) {
        if (HWND target = FindWindowExW(HWND_MESSAGE, nullptr, cls.c_str(), nullptr)) {
            // Let the running instance bring its window to the front.
            DWORD pid = 0;
            GetWindowThreadProcessId(target, &pid);
            if (pid != 0) AllowSetForegroundWindow(pid);
            wchar_t payload[] = L"show";
            COPYDATASTRUCT data{kHandOverTag, sizeof payload, payload};
            DWORD_PTR answer = 0;
            if (SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                    SMTO_ABORTIFHUNG, 5000, &answer) != 0 &&
                answer == TRUE) {
                return true;
            }
        }
        if (GetTickCount64() >= end) return false;
        Sleep(20);
    }
}

HWND create_instance_receiver(const std::wstring& app_id, void (*on_hand_over)(void*), void* ctx) {
    const std::wstring cls = receiver_class(app_id);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = receiver_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = cls.c_str();
    if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
    // Lives as long as the process, like the window it serves.
    auto* r = new Receiver{on_hand_over, ctx};
    HWND hwnd =
        CreateWindowExW(0, cls.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, r);
    if (hwnd == nullptr) delete r;
    return hwnd;
}

}  // namespace tw::shell::win32
