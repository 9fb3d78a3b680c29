// The Windows window shell: single-instance decision, COM apartment, the
// main window, WebView2 and the message loop, and the operations the
// program gets (shell_api.h). Everything runs on the main thread except
// exit_app, which posts to it.
#include "shell/win32/shell.h"

#include <objbase.h>
#include <shlobj.h>

#include <cstdio>

#include "platform/win32/win_text.h"
#include "shell/win32/instance_channel.h"
#include "shell/win32/shell_win32.h"
#include "shell/win32/single_instance.h"
#include "shell/win32/webview.h"

namespace tw::shell::win32 {

namespace {

// How long a second start waits for a running instance that is still
// starting up.
constexpr DWORD kHandOverWaitMs = 5000;

constexpr const wchar_t* kMessageTitle = L"Tarn Wick";
constexpr const wchar_t* kRuntimeMissing =
    L"需要 Microsoft Edge WebView2 运行时才能打开 Tarn Wick 的窗口，但这台电脑上没有找到它。\n\n"
    L"请从微软的下载页面安装“常青版”WebView2 运行时，然后重新启动 Tarn Wick：\n"
    L"https://developer.microsoft.com/microsoft-edge/webview2/";
constexpr const wchar_t* kFailureHead = L"Tarn Wick 出错，无法继续运行，即将退出。\n\n失败的步骤：";
constexpr const wchar_t* kFailureTail = L"\n\n详细信息已写入数据文件夹中的 debug.log。";
constexpr const wchar_t* kLoaderMissing =
    L"找不到 WebView2Loader.dll：它应与 Tarn Wick.exe 位于同一文件夹。\n\n"
    L"请重新解压或安装完整的 Tarn Wick。打开窗口还需要 Microsoft Edge WebView2 运行时：\n"
    L"https://developer.microsoft.com/microsoft-edge/webview2/";

Shell& of(void* shell) {
    return *static_cast<Shell*>(shell);
}

tw_shell_ops make_ops(Shell& s) {
    tw_shell_ops ops{};
    ops.shell = &s;
    ops.show_window = [](void* p) { show_main_window(of(p)); };
    ops.focus_window = [](void* p) { focus_main_window(of(p)); };
    ops.hide_window = [](void* p) { hide_main_window(of(p)); };
    ops.exit_app = [](void* p, int code) {
        Shell& s = of(p);
        // Any thread: the loop thread ends itself.
        if (s.window == nullptr ||
            !PostMessageW(s.window, kMsgExit, static_cast<WPARAM>(code), 0)) {
            PostThreadMessageW(s.thread_id, kMsgExit, static_cast<WPARAM>(code), 0);
        }
    };
    ops.allow_asset_root = [](void* p, const char* folder) {
        Shell& s = of(p);
        return s.view ? s.view->allow_asset_root(folder) : 1;
    };
    ops.create_tray = [](void* p, const tw_shell_tray_item* items, size_t count,
                         tw_shell_sink error, void* error_ctx) {
        std::string why;
        const int rc = create_tray(of(p), items, count, why);
        if (rc != 0 && error != nullptr) error(error_ctx, why.data(), why.size());
        return rc;
    };
    ops.hook_close = [](void* p) { of(p).close_hooked = true; };
    ops.set_tray_status = [](void* p, const char* text) { set_tray_tip(of(p), text); };
    ops.set_tray_item_enabled = [](void* p, const char* id, int enabled) {
        set_tray_item_enabled(of(p), id, enabled != 0);
    };
    ops.tray_available = [](void* p) { return of(p).tray_added ? 1 : 0; };
    // The balloon replaces the one before, whatever its id.
    ops.notify = [](void* p, const char*, const char* title, const char* body) {
        return show_tray_balloon(of(p), title, body) ? 0 : 1;
    };
    ops.window_visible = [](void* p) {
        const Shell& s = of(p);
        return s.window != nullptr && IsWindowVisible(s.window) && !IsIconic(s.window) ? 1 : 0;
    };
    ops.set_tray_item_label = [](void* p, const char* id, const char* label) {
        set_tray_item_label(of(p), id, label);
    };
    ops.run_on_main = [](void* p, void (*fn)(void*), void* ctx) {
        Shell& s = of(p);
        // Any thread: through the window once it exists (a modal loop drops
        // thread messages).
        const auto w = reinterpret_cast<WPARAM>(fn);
        const auto l = reinterpret_cast<LPARAM>(ctx);
        if (s.window == nullptr || !PostMessageW(s.window, kMsgRunOnMain, w, l)) {
            PostThreadMessageW(s.thread_id, kMsgRunOnMain, w, l);
        }
    };
    return ops;
}

// From the listener's thread: on to the loop thread, through the window
// once it exists (a modal loop drops thread messages).
void post_hand_over(void* p) {
    Shell& s = of(p);
    if (s.window == nullptr || !PostMessageW(s.window, kMsgHandOver, 0, 0)) {
        PostThreadMessageW(s.thread_id, kMsgHandOver, 0, 0);
    }
}

// The browser's profile: caches and the like that belong to this machine,
// so under the local (not roaming) application data, in a folder of the
// program's own that the settings' wipe does not touch. Beside the
// program's data folder only when the system gives no local folder.
std::wstring webview_data_folder(const tw_shell_config& c) {
    std::wstring folder;
    PWSTR local = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local) == S_OK &&
        local != nullptr && *local != L'\0') {
        folder = std::wstring(local) + L'\\' + platform::widen(c.product_name);
    } else if (c.data_folder != nullptr) {
        folder = platform::widen(c.data_folder);
    }
    CoTaskMemFree(local);
    if (folder.empty()) return folder;
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    return folder + L"WebView2";
}

void show_failure_box(Shell& s) {
    if (s.failure_told) return;
    s.failure_told = true;
    std::wstring text = kFailureHead + s.failed_step;
    if (s.failed_hr != S_OK) text += L"\n错误：" + platform::widen(hresult_text(s.failed_hr));
    text += kFailureTail;
    MessageBoxW(nullptr, text.c_str(), kMessageTitle,
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
}

// Before the loop: the box at once, then the error for the program.
int fail_now(Shell& s, std::wstring step, std::string what, HRESULT hr, tw_shell_sink error,
             void* error_ctx) {
    s.fail(std::move(step), std::move(what), hr);
    show_failure_box(s);
    if (error != nullptr) error(error_ctx, s.life.error().data(), s.life.error().size());
    return -1;
}

int run_loop(Shell& s) {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.hwnd == nullptr && msg.message == kMsgExit) {
            s.quit(static_cast<int>(msg.wParam));
            continue;
        }
        if (msg.hwnd == nullptr && msg.message == kMsgHandOver) {
            on_hand_over(s);
            continue;
        }
        if (msg.hwnd == nullptr && msg.message == kMsgRunOnMain) {
            run_posted(msg.wParam, msg.lParam);
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return s.life.result();
}

}  // namespace

void run_posted(WPARAM fn, LPARAM ctx) {
    if (fn != 0) reinterpret_cast<void (*)(void*)>(fn)(reinterpret_cast<void*>(ctx));
}

void on_hand_over(Shell& s) {
    if (s.life.activate() == core::Lifecycle::Activation::second_start) {
        s.callbacks->second_instance(s.callbacks->user);
    }
}

std::string hresult_text(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    std::string text = platform::system_text(static_cast<DWORD>(hr));
    return text.empty() ? std::string(code) : std::string(code) + " (" + text + ")";
}

void Shell::fail(std::wstring step, std::string what, HRESULT hr) {
    // The first failure is the one to tell; later ones follow from it.
    if (!life.failed()) {
        failed_step = std::move(step);
        failed_hr = hr;
        life.fail(hr == S_OK ? std::move(what) : what + ": " + hresult_text(hr));
    }
    PostQuitMessage(0);
}

void Shell::quit(int code) {
    life.set_exit_code(code);
    remove_tray(*this);
    PostQuitMessage(code);
}

bool environment_ready(Shell& s) {
    const bool pending_show =
        s.life.startup_returned(s.callbacks->startup(s.callbacks->user, &s.ops));
    if (!s.life.running()) {
        if (s.failed_step.empty()) s.failed_step = L"启动程序";
        PostQuitMessage(0);
        return false;
    }
    // Another start came while this one was starting up.
    if (pending_show) s.callbacks->second_instance(s.callbacks->user);
    return true;
}

void runtime_missing(Shell& s, WebViewLoader::State why) {
    // The loader may say so twice (its answer and its callback): one box.
    if (s.runtime_missing_told) return;
    s.runtime_missing_told = true;
    const bool no_loader = why == WebViewLoader::State::no_loader;
    const char* given = no_loader ? s.config.loader_missing_text : s.config.runtime_missing_text;
    const std::wstring text = given != nullptr && *given != '\0' ? platform::widen(given)
                              : no_loader                        ? kLoaderMissing
                                                                 : kRuntimeMissing;
    remove_tray(s);
    MessageBoxW(s.window, text.c_str(), kMessageTitle, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    s.failure_told = true;
    s.fail(L"",
           why == WebViewLoader::State::no_loader ? "WebView2Loader.dll is missing"
                                                  : "no WebView2 runtime is installed",
           S_OK);
}

int run(const tw_shell_config* config, const tw_shell_callbacks* callbacks, tw_shell_sink error,
        void* error_ctx) {
    auto report = [&](const std::string& why) {
        if (error != nullptr) error(error_ctx, why.data(), why.size());
        return -1;
    };
    if (std::optional<std::string> bad = core::check_shell_call(config, callbacks)) {
        return report(*bad);
    }
    // Lives as long as the process: the hand-over listener points to it.
    Shell& s = *new Shell;
    s.config = *config;
    s.callbacks = callbacks;
    s.thread_id = GetCurrentThreadId();
    s.ops = make_ops(s);
    (void)s.life.activate();

    // The single-instance decision comes before any window or browser.
    const std::wstring app_id = platform::widen(config->app_id);
    if (!config->automation) {
        if (!claim_instance(app_id)) {
            // A start into the tray leaves the running instance as it is.
            if (config->start_hidden == 0) (void)hand_over(app_id, kHandOverWaitMs);
            return 0;
        }
        (void)listen_for_hand_overs(app_id, post_hand_over, &s);
        (void)serve_channel(s, app_id);
    }
    if (const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); FAILED(hr)) {
        return fail_now(s, L"初始化 COM", "cannot initialise COM on the main thread", hr, error,
                        error_ctx);
    }
    const WebViewLoader loader = load_webview_loader();
    if (loader.state != WebViewLoader::State::ready) {
        runtime_missing(s, loader.state);
        return report(s.life.error());
    }
    if (!create_main_window(s)) {
        return fail_now(s, L"创建主窗口", "cannot create the main window",
                        HRESULT_FROM_WIN32(GetLastError()), error, error_ctx);
    }
    s.view = std::make_unique<WebView>(s, loader);
    const HRESULT hr = s.view->start(webview_data_folder(*config));
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
        runtime_missing(s, WebViewLoader::State::no_runtime);
    } else if (FAILED(hr)) {
        s.fail(L"创建 WebView2 环境", "cannot create the WebView2 environment", hr);
    }
    const int code = run_loop(s);
    if (code < 0) {
        // No icon may stay behind, nor a window without its page.
        remove_tray(s);
        if (s.window != nullptr) ShowWindow(s.window, SW_HIDE);
        show_failure_box(s);
        return report(s.life.error());
    }
    // The browser goes first, while the window and COM still exist.
    s.view.reset();
    return code;
}

std::optional<Result<std::string>> ask_running_instance(const char* app_id,
                                                        std::string_view request) {
    return ask_channel(platform::widen(app_id), request);
}

bool hand_over_to_running_instance(const char* app_id, bool show) {
    const std::wstring id = platform::widen(app_id);
    return instance_running(id) && (!show || hand_over(id, kHandOverWaitMs));
}

}  // namespace tw::shell::win32
