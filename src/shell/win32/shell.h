// The Windows window shell: state shared by its parts. Internal.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/core/lifecycle.h"
#include "shell/shell_api.h"

namespace tw::shell::win32 {

class WebView;

// Messages of the main window.
inline constexpr UINT kMsgExit = WM_APP + 1;      // wParam: exit code
inline constexpr UINT kMsgTray = WM_APP + 2;      // the tray icon's callback
inline constexpr UINT kMsgHandOver = WM_APP + 3;  // a second start was handed over
// run_on_main: wParam the function, lParam its argument.
inline constexpr UINT kMsgRunOnMain = WM_APP + 4;
// Command ids of the tray menu items: kTrayCommandBase + index.
inline constexpr UINT kTrayCommandBase = 0x7100;
// Timer of the main window: the next attempt to add the tray icon.
inline constexpr UINT_PTR kTimerTrayRetry = 1;

struct TrayItem {
    std::string id;
    std::wstring label;
    bool activate_on_click = false;
    bool enabled = true;
};

struct Shell {
    tw_shell_config config{};
    const tw_shell_callbacks* callbacks = nullptr;
    tw_shell_ops ops{};
    DWORD thread_id = 0;

    HWND window = nullptr;
    HICON icon_big = nullptr;
    HICON icon_small = nullptr;
    std::unique_ptr<WebView> view;

    std::vector<TrayItem> tray_items;
    bool tray_wanted = false;  // the program asked for a tray (items set)
    bool tray_added = false;   // the notification area shows the icon
    int tray_failures = 0;     // failed adds since the last success
    HICON tray_icon = nullptr;
    bool tray_v4 = false;   // the notification area speaks version 4
    std::wstring tray_tip;  // the tooltip (status text), empty for none
    UINT taskbar_created = 0;

    core::Lifecycle life;
    bool close_hooked = false;
    bool runtime_missing_told = false;
    // A fatal failure: the step (as the user reads it) and its HRESULT
    // (S_OK: none); the box is shown once the loop has ended.
    std::wstring failed_step;
    HRESULT failed_hr = S_OK;
    bool failure_told = false;  // its box was already shown

    // Ends the loop with a fatal failure of a step: a message box names the
    // step and the HRESULT, the program gets `what` and the HRESULT's text.
    void fail(std::wstring step, std::string what, HRESULT hr);
    // Ends the loop; the shell returns code.
    void quit(int code);
};

// Main window (main_window.cpp).
bool create_main_window(Shell& s);
void show_main_window(Shell& s);
void focus_main_window(Shell& s);
void hide_main_window(Shell& s);

// A second start was handed over (shell.cpp); on the loop thread.
void on_hand_over(Shell& s);

// Tray icon (tray.cpp).
int create_tray(Shell& s, const tw_shell_tray_item* items, size_t count, std::string& error);
// Explorer restarted (TaskbarCreated), or the retry timer fired.
void readd_tray(Shell& s);
void retry_tray(Shell& s);
void remove_tray(Shell& s);
// The monitor's DPI changed: the icon again at the new size.
void reload_tray_icon(Shell& s);
void on_tray_callback(Shell& s, WPARAM wp, LPARAM lp);
bool on_tray_command(Shell& s, UINT id);
void set_tray_tip(Shell& s, const char* text);
void set_tray_item_enabled(Shell& s, const char* id, bool enabled);
void set_tray_item_label(Shell& s, const char* id, const char* label);
// A balloon from the tray icon; false when the notification area refused it.
bool show_tray_balloon(Shell& s, const char* title, const char* body);

// "0x80070005 (<the system's text>)" for an HRESULT.
std::string hresult_text(HRESULT hr);

// Runs a function that run_on_main posted; on the loop thread.
void run_posted(WPARAM fn, LPARAM ctx);

// The application icon from the executable's resources, at a size.
HICON load_app_icon(int size);

}  // namespace tw::shell::win32
