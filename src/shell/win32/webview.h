// The page in the main window: WebView2, loaded at run time from
// WebView2Loader.dll beside the executable.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "shell/core/asset_policy.h"
#include "shell/core/recovery.h"
#include "shell/win32/asset_files.h"
#include "shell/win32/shell.h"

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;

namespace tw::shell::win32 {

// The loader's entry points.
struct WebViewLoader {
    enum class State { ready, no_loader, no_runtime };
    State state = State::no_loader;
    void* create_environment = nullptr;  // CreateCoreWebView2EnvironmentWithOptions
};

// Loads WebView2Loader.dll from the executable's folder and asks it whether
// a runtime is installed.
WebViewLoader load_webview_loader();

class WebView {
  public:
    WebView(Shell& shell, const WebViewLoader& loader);
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    // Starts creating the browser for the main window, its data in
    // user_data_folder. Later steps run on this thread's message loop:
    // environment_ready (shell.cpp) once the environment exists, then the
    // view is built and the page loaded. The error is for the program.
    HRESULT start(const std::wstring& user_data_folder);

    void fit_to_window();
    void take_focus();
    // The window was shown or hidden, minimised or restored: a page that
    // nobody sees is not rendered.
    void follow_window(bool shown);
    // The window moved: popups of the page (a <select>) open at the right
    // place.
    void window_moved();
    // Admits a folder and everything below it to the asset origin.
    int allow_asset_root(const char* folder);

  private:
    HRESULT create_environment();
    HRESULT on_environment(HRESULT result, ICoreWebView2Environment* env);
    HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller);
    void configure();
    HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args);
    HRESULT on_message(ICoreWebView2WebMessageReceivedEventArgs* args);
    HRESULT on_navigation(ICoreWebView2NavigationStartingEventArgs* args);
    HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
    HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
    void recover_browser();
    void drop_browser();
    // A cover: read on the reader's thread, answered through a deferral.
    // tag: the request's If-None-Match.
    void serve_asset(ICoreWebView2WebResourceRequestedEventArgs* args, const std::string& path,
                     std::string tag);
    void answer_asset(ICoreWebView2WebResourceRequestedEventArgs* args,
                      std::optional<AssetFile> file);
    void respond(ICoreWebView2WebResourceRequestedEventArgs* args, int status,
                 const wchar_t* reason, std::string_view type, const void* bytes, size_t size,
                 std::wstring_view cache_headers = L"Cache-Control: no-store");

    // Reads cover files off the main thread, one after another; each job's
    // answer is posted back to the main thread.
    class FileReader {
      public:
        ~FileReader();
        void post(std::function<void()> job);

      private:
        void run();
        std::mutex mutex_;
        std::condition_variable wake_;
        std::deque<std::function<void()>> jobs_;
        bool stop_ = false;
        std::thread thread_;
    };

    Shell& shell_;
    void* create_environment_;
    std::wstring user_data_folder_;
    core::RecoveryBudget recoveries_;
    int visible_ = -1;  // what the controller was last told (-1: nothing)
    ICoreWebView2Environment* env_ = nullptr;
    ICoreWebView2Controller* controller_ = nullptr;
    ICoreWebView2* view_ = nullptr;
    core::AssetAllowList allow_;
    FileReader reader_;  // last: stopped first
};

// The environment exists: the shell runs the program's start-up routine.
// False stops building the view (the loop is ending).
bool environment_ready(Shell& s);
// The machine has no WebView2 runtime (or the loader is missing).
void runtime_missing(Shell& s, WebViewLoader::State why);

}  // namespace tw::shell::win32
