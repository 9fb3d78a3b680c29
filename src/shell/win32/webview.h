// The page in the main window: WebView2, loaded at run time from
// WebView2Loader.dll beside the executable.
#pragma once

#include <windows.h>

#include <string>

#include "shell/core/asset_policy.h"
#include "shell/win32/shell.h"

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;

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
    // Admits a folder and everything below it to the asset origin.
    int allow_asset_root(const char* folder);

  private:
    HRESULT on_environment(HRESULT result, ICoreWebView2Environment* env);
    HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller);
    void configure();
    HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args);
    HRESULT on_message(ICoreWebView2WebMessageReceivedEventArgs* args);
    HRESULT on_navigation(ICoreWebView2NavigationStartingEventArgs* args);
    HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
    void respond(ICoreWebView2WebResourceRequestedEventArgs* args, int status,
                 const wchar_t* reason, std::string_view type, const void* bytes, size_t size);

    Shell& shell_;
    void* create_environment_;
    ICoreWebView2Environment* env_ = nullptr;
    ICoreWebView2Controller* controller_ = nullptr;
    ICoreWebView2* view_ = nullptr;
    core::AssetAllowList allow_;
};

// The environment exists: the shell runs the program's start-up routine.
// False stops building the view (the loop is ending).
bool environment_ready(Shell& s);
// The machine has no WebView2 runtime (or the loader is missing).
void runtime_missing(Shell& s, WebViewLoader::State why);

}  // namespace tw::shell::win32
