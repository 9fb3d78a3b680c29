// The tray icon (Shell_NotifyIconW): a left click, on the release of the
// button, chooses the item marked for clicks; a right click opens the menu
// of all items. The icon is added again when Explorer restarts.
#include <windows.h>

// Needs windows.h first.
#include <shellapi.h>

#include "platform/win32/win_text.h"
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

bool add_icon(Shell& s) {
    NOTIFYICONDATAW nid = icon_data(s);
    nid.uFlags = NIF_MESSAGE | NIF_ICON;
    put_tip(nid, s);
    nid.uCallbackMessage = kMsgTray;
    nid.hIcon = s.icon_small;
    if (!Shell_NotifyIconW(NIM_ADD, &nid)) return false;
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

void open_menu(Shell& s) {
    HMENU menu = CreatePopupMenu();
    if (menu == nullptr) return;
    for (size_t i = 0; i < s.tray_items.size(); ++i) {
        const UINT state = s.tray_items[i].enabled ? MF_ENABLED : MF_GRAYED;
        AppendMenuW(menu, MF_STRING | state, kTrayCommandBase + i, s.tray_items[i].label.c_str());
    }
    POINT pt{};
    GetCursorPos(&pt);
    // The menu closes when the user clicks elsewhere only if our window is
    // in the foreground while it is open.
    SetForegroundWindow(s.window);
    TrackPopupMenuEx(menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, pt.x, pt.y, s.window, nullptr);
    PostMessageW(s.window, WM_NULL, 0, 0);
    DestroyMenu(menu);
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
    if (!add_icon(s)) {
        error = "Shell_NotifyIconW: " + platform::system_text(GetLastError());
        s.tray_items.clear();
        return 1;
    }
    s.tray_added = true;
    return 0;
}

void readd_tray(Shell& s) {
    if (s.tray_added) add_icon(s);
}

void remove_tray(Shell& s) {
    if (!s.tray_added) return;
    NOTIFYICONDATAW nid = icon_data(s);
    Shell_NotifyIconW(NIM_DELETE, &nid);
    s.tray_added = false;
}

void on_tray_callback(Shell& s, WPARAM, LPARAM lp) {
    if (!s.tray_added) return;
    switch (LOWORD(lp)) {
        case WM_LBUTTONUP:
            for (const TrayItem& item : s.tray_items) {
                if (item.activate_on_click) {
                    choose(s, item);
                    break;
                }
            }
            break;
        case WM_CONTEXTMENU:
            if (s.tray_v4) open_menu(s);
            break;
        case WM_RBUTTONUP:
            // Without version 4 no WM_CONTEXTMENU comes.
            if (!s.tray_v4) open_menu(s);
            break;
        default:  // double clicks, hovering, balloons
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
