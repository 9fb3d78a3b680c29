// The main window: created centred on the monitor under the cursor at the
// configured logical size, never smaller than the minimum (both scaled for
// the monitor's DPI); a close request goes to the program, which hides it.
#include <shellscalingapi.h>

#include "platform/win32/win_text.h"
#include "shell/win32/shell.h"
#include "shell/win32/webview.h"

namespace tw::shell::win32 {

namespace {

constexpr const wchar_t* kWindowClass = L"TarnWick.Main";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kExStyle = 0;

// Setup asks a running copy to quit with this message (found by the window
// class, so only a copy in setup's own session is asked); it ends the
// program as the tray's "退出" does, with exit code 0.
constexpr const wchar_t* kQuitRequestMessage = L"TarnWick.QuitRequest";

UINT quit_request_message() {
    static const UINT message = RegisterWindowMessageW(kQuitRequestMessage);
    return message;
}

Shell* shell_of(HWND hwnd) {
    return reinterpret_cast<Shell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

int scale(int logical, UINT dpi) {
    return MulDiv(logical, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

// The outer size of a window whose client area is w x h at this DPI.
SIZE outer_size(int w, int h, UINT dpi) {
    RECT r{0, 0, w, h};
    AdjustWindowRectExForDpi(&r, kStyle, FALSE, kExStyle, dpi);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

UINT monitor_dpi(HMONITOR mon) {
    UINT x = USER_DEFAULT_SCREEN_DPI, y = USER_DEFAULT_SCREEN_DPI;
    if (FAILED(GetDpiForMonitor(mon, MDT_EFFECTIVE_DPI, &x, &y)) || x == 0) {
        return USER_DEFAULT_SCREEN_DPI;
    }
    return x;
}

// Centred in the work area of the monitor under the cursor; kept inside it
// at the top left when the window is larger.
RECT initial_rect(const tw_shell_config& c) {
    POINT cursor{};
    GetCursorPos(&cursor);
    HMONITOR mon = MonitorFromPoint(cursor, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(mon, &mi);
    const RECT& work = mi.rcWork;
    const UINT dpi = monitor_dpi(mon);
    const SIZE size = outer_size(scale(c.width, dpi), scale(c.height, dpi), dpi);
    LONG x = work.left + ((work.right - work.left) - size.cx) / 2;
    LONG y = work.top + ((work.bottom - work.top) - size.cy) / 2;
    if (x < work.left) x = work.left;
    if (y < work.top) y = work.top;
    return RECT{x, y, x + size.cx, y + size.cy};
}

LRESULT on_close(Shell& s, HWND hwnd) {
    if (s.close_hooked && s.callbacks->close_requested != nullptr &&
        s.callbacks->close_requested(s.callbacks->user) != 0) {
        return 0;
    }
    DestroyWindow(hwnd);
    return 0;
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    Shell* s = shell_of(hwnd);
    if (s == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
    if (msg == quit_request_message() && msg != 0) {
        s->quit(0);
        return 0;
    }
    if (msg == s->taskbar_created && msg != 0) {
        // Explorer restarted: its notification area forgot our icon.
        readd_tray(*s);
        return 0;
    }
    switch (msg) {
        case WM_GETMINMAXINFO: {
            const UINT dpi = GetDpiForWindow(hwnd);
            const SIZE min =
                outer_size(scale(s->config.min_width, dpi), scale(s->config.min_height, dpi), dpi);
            auto* mmi = reinterpret_cast<MINMAXINFO*>(lp);
            mmi->ptMinTrackSize.x = min.cx;
            mmi->ptMinTrackSize.y = min.cy;
            return 0;
        }
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lp);
            SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            reload_tray_icon(*s);
            return 0;
        }
        case WM_SIZE:
            if (s->view) {
                s->view->fit_to_window();
                s->view->follow_window(wp != SIZE_MINIMIZED && IsWindowVisible(hwnd));
            }
            return 0;
        case WM_SHOWWINDOW:
            // Sent before the change: wp is the state to come.
            if (s->view) s->view->follow_window(wp != FALSE);
            break;
        case WM_MOVE:
            if (s->view) s->view->window_moved();
            return 0;
        case WM_TIMER:
            if (wp == kTimerTrayRetry) {
                retry_tray(*s);
                return 0;
            }
            break;
        case WM_SETFOCUS:
            if (s->view) s->view->take_focus();
            return 0;
        case WM_CLOSE:
            return on_close(*s, hwnd);
        case WM_DESTROY:
            remove_tray(*s);
            s->window = nullptr;
            PostQuitMessage(0);
            return 0;
        case kMsgExit:
            s->quit(static_cast<int>(wp));
            return 0;
        case kMsgHandOver:
            on_hand_over(*s);
            return 0;
        case kMsgTray:
            on_tray_callback(*s, wp, lp);
            return 0;
        case kMsgRunOnMain:
            run_posted(wp, lp);
            return 0;
        case WM_COMMAND:
            if (on_tray_command(*s, LOWORD(wp))) return 0;
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

HICON load_app_icon(int size) {
    // Resource 1 of the executable: icons/icon.ico.
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                         size, size, LR_DEFAULTCOLOR));
}

bool create_main_window(Shell& s) {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    s.icon_big = load_app_icon(GetSystemMetrics(SM_CXICON));
    s.icon_small = load_app_icon(GetSystemMetrics(SM_CXSMICON));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = inst;
    wc.hIcon = s.icon_big;
    wc.hIconSm = s.icon_small;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kWindowClass;
    if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    s.taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    const RECT r = initial_rect(s.config);
    const std::wstring title = platform::widen(s.config.window_title);
    s.window = CreateWindowExW(kExStyle, kWindowClass, title.c_str(), kStyle, r.left, r.top,
                               r.right - r.left, r.bottom - r.top, nullptr, nullptr, inst, &s);
    if (s.window == nullptr) return false;
    SendMessageW(s.window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(s.icon_big));
    SendMessageW(s.window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(s.icon_small));
    // Started into the tray: the window exists (the page loads into it)
    // but is shown only when the program asks for it.
    if (s.config.start_hidden) return true;
    ShowWindow(s.window, SW_SHOWNORMAL);
    UpdateWindow(s.window);
    SetForegroundWindow(s.window);
    return true;
}

void show_main_window(Shell& s) {
    // SW_SHOW keeps a minimised window minimised and leaves position and
    // size alone.
    if (s.window != nullptr) ShowWindow(s.window, SW_SHOW);
}

void focus_main_window(Shell& s) {
    if (s.window == nullptr || IsIconic(s.window)) return;
    SetForegroundWindow(s.window);
    SetFocus(s.window);
}

void hide_main_window(Shell& s) {
    if (s.window != nullptr) ShowWindow(s.window, SW_HIDE);
}

}  // namespace tw::shell::win32
