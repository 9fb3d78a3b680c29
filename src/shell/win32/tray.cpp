// The tray icon (Shell_NotifyIconW): a click (or Enter on the focused
// icon, or a click on its balloon) chooses the item marked for clicks; a
// right click opens the menu of all items, that item shown in bold as the
// default. The icon is added again when Explorer restarts; while the
// notification area refuses it (at log-on the taskbar may not exist yet),
// it is tried again after 2, 4, 8 … 60 s and on every TaskbarCreated.
#include <windows.h>

// Need windows.h first.
#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include "platform/win32/win_text.h"
#include "shell/core/recovery.h"
#include "shell/win32/shell.h"

namespace tw::shell::win32 {

namespace {

constexpr UINT kTrayIconId = 1;

NOTIFYICONDATAW icon_data(const Shell& s) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = s.window;
    nid.uID = kTrayIconId;
    return nid;
}

// Copies text into a fixed field, cut short (never inside a surrogate
// pair) so that it fits with its terminating zero.
template <size_t N>
void copy_field(wchar_t (&field)[N], const std::wstring& text) {
    size_t n = text.size() < N - 1 ? text.size() : N - 1;
    if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    text.copy(field, n);
    field[n] = L'\0';
}

// The tooltip: with version 4 it shows only with NIF_SHOWTIP.
void put_tip(NOTIFYICONDATAW& nid, const Shell& s) {
    nid.uFlags |= NIF_TIP | NIF_SHOWTIP;
    copy_field(nid.szTip, s.tray_tip);
}

// LoadIconMetric from comctl32, which is loaded here and not imported: the
// idle workers are this same executable, and comctl32's start-up registers
// window classes, which would give every worker a desktop (under wine, a
// desktop process that holds the worker's output pipes open).
using LoadIconMetricFn = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, HICON*);
LoadIconMetricFn load_icon_metric() {
    static const LoadIconMetricFn fn = [] {
        HMODULE comctl = LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return comctl == nullptr ? nullptr
                                 : reinterpret_cast<LoadIconMetricFn>(reinterpret_cast<void*>(
                                       GetProcAddress(comctl, "LoadIconMetric")));
    }();
    return fn;
}

// The small icon at the size the notification area wants at the current
// DPI.
void load_tray_icon(Shell& s) {
    HICON icon = nullptr;
    const LoadIconMetricFn load = load_icon_metric();
    if (load == nullptr ||
        FAILED(load(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), LIM_SMALL, &icon)) ||
        icon == nullptr) {
        return;  // keeps the one it has
    }
    if (s.tray_icon != nullptr) DestroyIcon(s.tray_icon);
    s.tray_icon = icon;
}

bool add_icon(Shell& s) {
    if (s.tray_icon == nullptr) load_tray_icon(s);
    NOTIFYICONDATAW nid = icon_data(s);
    nid.uFlags = NIF_MESSAGE | NIF_ICON;
    put_tip(nid, s);
    nid.uCallbackMessage = kMsgTray;
    nid.hIcon = s.tray_icon != nullptr ? s.tray_icon : s.icon_small;
    if (!Shell_NotifyIconW(NIM_ADD, &nid)) {
        // Explorer may still know it from before it restarted.
        nid.uFlags = NIF_ICON;
        if (!Shell_NotifyIconW(NIM_MODIFY, &nid)) return false;
    }
    // Version 4: the event comes in the low word of lParam, a right click
    // as WM_CONTEXTMENU (also from the keyboard).
    nid.uVersion = NOTIFYICON_VERSION_4;
    s.tray_v4 = Shell_NotifyIconW(NIM_SETVERSION, &nid) != FALSE;
    return true;
}

void choose(Shell& s, const TrayItem& item) {
    if (s.callbacks->tray_menu != nullptr)
        s.callbacks->tray_menu(s.callbacks->user, item.id.c_str());
}

void choose_click_item(Shell& s) {
    for (const TrayItem& item : s.tray_items) {
        if (item.activate_on_click) {
            choose(s, item);
            return;
        }
    }
}

// At the point the notification area names (version 4: the icon's anchor,
// also for the keyboard), else at the cursor.
void open_menu(Shell& s, const POINT* anchor) {
    HMENU menu = CreatePopupMenu();
    if (menu == nullptr) return;
    for (size_t i = 0; i < s.tray_items.size(); ++i) {
        const UINT state = s.tray_items[i].enabled ? MF_ENABLED : MF_GRAYED;
        AppendMenuW(menu, MF_STRING | state, kTrayCommandBase + i, s.tray_items[i].label.c_str());
        if (s.tray_items[i].activate_on_click) {
            SetMenuDefaultItem(menu, kTrayCommandBase + static_cast<UINT>(i), FALSE);
        }
    }
    POINT pt{};
    if (anchor != nullptr) {
        pt = *anchor;
    } else {
        GetCursorPos(&pt);
    }
    // The menu closes when the user clicks elsewhere only if our window is
    // in the foreground while it is open.
    SetForegroundWindow(s.window);
    TrackPopupMenuEx(menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, pt.x, pt.y, s.window, nullptr);
    PostMessageW(s.window, WM_NULL, 0, 0);
    DestroyMenu(menu);
}

void schedule_retry(Shell& s) {
    ++s.tray_failures;
    const auto delay = core::tray_retry_delay(s.tray_failures);
    SetTimer(s.window, kTimerTrayRetry, static_cast<UINT>(delay.count() * 1000), nullptr);
}

// One attempt; on failure the next one is scheduled.
void try_add(Shell& s) {
    KillTimer(s.window, kTimerTrayRetry);
    if (add_icon(s)) {
        s.tray_added = true;
        s.tray_failures = 0;
        return;
    }
    s.tray_added = false;
    schedule_retry(s);
}

}  // namespace

int create_tray(Shell& s, const tw_shell_tray_item* items, size_t count, std::string& error) {
    if (s.window == nullptr) {
        error = "the main window does not exist";
        return 1;
    }
    s.tray_items.clear();
    for (size_t i = 0; i < count; ++i) {
        s.tray_items.push_back(TrayItem{items[i].id, platform::widen(items[i].label),
                                        items[i].activate_on_click != 0});
    }
    // Not there yet (no taskbar so early at log-on) is no failure: the
    // icon comes later, and meanwhile closing the window ends the program
    // (tray_available says there is no tray).
    s.tray_wanted = true;
    s.tray_failures = 0;
    try_add(s);
    return 0;
}

void readd_tray(Shell& s) {
    if (s.tray_wanted) try_add(s);
}

void retry_tray(Shell& s) {
    if (s.tray_wanted && !s.tray_added) {
        try_add(s);
    } else {
        KillTimer(s.window, kTimerTrayRetry);
    }
}

void remove_tray(Shell& s) {
    s.tray_wanted = false;
    if (s.window != nullptr) KillTimer(s.window, kTimerTrayRetry);
    if (!s.tray_added) return;
    NOTIFYICONDATAW nid = icon_data(s);
    Shell_NotifyIconW(NIM_DELETE, &nid);
    s.tray_added = false;
}

void reload_tray_icon(Shell& s) {
    load_tray_icon(s);
    if (!s.tray_added || s.tray_icon == nullptr) return;
    NOTIFYICONDATAW nid = icon_data(s);
    nid.uFlags = NIF_ICON;
    nid.hIcon = s.tray_icon;
    Shell_NotifyIconW(NIM_MODIFY, &nid);
}

void on_tray_callback(Shell& s, WPARAM wp, LPARAM lp) {
    if (!s.tray_added) return;
    switch (LOWORD(lp)) {
        case NIN_SELECT:     // version 4: a click
        case NIN_KEYSELECT:  // Enter or space on the focused icon
            if (s.tray_v4) choose_click_item(s);
            break;
        case NIN_BALLOONUSERCLICK:
            choose_click_item(s);
            break;
        case WM_LBUTTONUP:
            // Version 4 follows it with NIN_SELECT.
            if (!s.tray_v4) choose_click_item(s);
            break;
        case WM_CONTEXTMENU:
            if (s.tray_v4) {
                const POINT anchor{GET_X_LPARAM(wp), GET_Y_LPARAM(wp)};
                open_menu(s, &anchor);
            }
            break;
        case WM_RBUTTONUP:
            // Without version 4 no WM_CONTEXTMENU comes.
            if (!s.tray_v4) open_menu(s, nullptr);
            break;
        default:  // double clicks, hovering
            break;
    }
}

bool on_tray_command(Shell& s, UINT id) {
    if (id < kTrayCommandBase || id >= kTrayCommandBase + s.tray_items.size()) return false;
    // Copied: the handler may rebuild the tray.
    const TrayItem item = s.tray_items[id - kTrayCommandBase];
    // A greyed-out item cannot be chosen, not even by a stray command.
    if (item.enabled) choose(s, item);
    return true;
}

void set_tray_tip(Shell& s, const char* text) {
    s.tray_tip = platform::widen(text != nullptr ? text : "");
    if (!s.tray_added) return;
    NOTIFYICONDATAW nid = icon_data(s);
    nid.uFlags = 0;
    put_tip(nid, s);
    Shell_NotifyIconW(NIM_MODIFY, &nid);
}

void set_tray_item_enabled(Shell& s, const char* id, bool enabled) {
    if (id == nullptr) return;
    for (TrayItem& item : s.tray_items) {
        if (item.id == id) item.enabled = enabled;
    }
}

// The menu is built anew at each opening: the new text shows next time.
void set_tray_item_label(Shell& s, const char* id, const char* label) {
    if (id == nullptr || label == nullptr) return;
    for (TrayItem& item : s.tray_items) {
        if (item.id == id) item.label = platform::widen(label);
    }
}

bool show_tray_balloon(Shell& s, const char* title, const char* body) {
    if (!s.tray_added) return false;
    NOTIFYICONDATAW nid = icon_data(s);
    nid.uFlags = NIF_INFO;
    copy_field(nid.szInfoTitle, platform::widen(title != nullptr ? title : ""));
    copy_field(nid.szInfo, platform::widen(body != nullptr && *body != '\0' ? body : " "));
    nid.dwInfoFlags = NIIF_INFO;
    return Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
}

}  // namespace tw::shell::win32
