// The page in the main window through WebView2: the embedded page files and
// the local files on their two https origins (resource-request
// interception), the invoke bridge over web messages, and the navigation
// policy. What is served, allowed or answered is decided by the shell core;
// this file only speaks WebView2.
#include "shell/win32/webview.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <functional>
#include <utility>

#include "WebView2.h"
#include "platform/self.h"
#include "platform/win32/win_text.h"
#include "shell/core/back_end.h"
#include "shell/core/bridge.h"
#include "shell/core/navigation.h"
#include "shell/core/page_files.h"
#include "shell/win32/asset_files.h"

namespace tw::shell::win32 {

namespace {

const core::BackEnd& kBackEnd = core::kWindowsWebView2;

using CreateEnvironmentFn =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using VersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

// A WebView2 completion or event handler around a function.
template <class I, class M = decltype(&I::Invoke)>
class Handler;
template <class I, class... A>
class Handler<I, HRESULT (STDMETHODCALLTYPE I::*)(A...)> final : public I {
  public:
    Handler(const IID& iid, std::function<HRESULT(A...)> fn) : iid_(iid), fn_(std::move(fn)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
            *out = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(A... args) override { return fn_(args...); }

  private:
    const IID& iid_;
    std::function<HRESULT(A...)> fn_;
    LONG refs_ = 1;
};

// Owns one reference; released when it goes.
template <class T>
class Ref {
  public:
    Ref() = default;
    explicit Ref(T* p) : p_(p) {}
    ~Ref() {
        if (p_ != nullptr) p_->Release();
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* get() const { return p_; }
    T** put() { return &p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    T* p_ = nullptr;
};

template <class I, class F>
Ref<I> handler(const IID& iid, F&& fn) {
    return Ref<I>(new Handler<I>(iid, std::forward<F>(fn)));
}

// A string the browser allocated, as UTF-8.
std::string take_string(LPWSTR s) {
    if (s == nullptr) return {};
    std::string out = platform::narrow(s, wcslen(s));
    CoTaskMemFree(s);
    return out;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

WebViewLoader load_webview_loader() {
    WebViewLoader loader;
    const std::wstring dll =
        (platform::current_exe().parent_path() / L"WebView2Loader.dll").wstring();
    HMODULE lib = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (lib == nullptr) return loader;  // stays loaded for the life of the process
    loader.create_environment =
        reinterpret_cast<void*>(GetProcAddress(lib, "CreateCoreWebView2EnvironmentWithOptions"));
    auto version = reinterpret_cast<VersionFn>(reinterpret_cast<void*>(
        GetProcAddress(lib, "GetAvailableCoreWebView2BrowserVersionString")));
    if (loader.create_environment == nullptr) return loader;
    // Asks without creating anything: no installed runtime gives an error
    // or no version.
    LPWSTR found = nullptr;
    const HRESULT hr = version != nullptr ? version(nullptr, &found) : S_OK;
    const bool installed = version == nullptr || (SUCCEEDED(hr) && found != nullptr);
    if (found != nullptr) CoTaskMemFree(found);
    loader.state = installed ? WebViewLoader::State::ready : WebViewLoader::State::no_runtime;
    return loader;
}

WebView::WebView(Shell& shell, const WebViewLoader& loader)
    : shell_(shell),
      create_environment_(loader.create_environment),
      allow_(core::PathSyntax::windows) {}

WebView::~WebView() {
    if (controller_ != nullptr) controller_->Close();
    if (view_ != nullptr) view_->Release();
    if (controller_ != nullptr) controller_->Release();
    if (env_ != nullptr) env_->Release();
}

HRESULT WebView::start(const std::wstring& user_data_folder) {
    auto create = reinterpret_cast<CreateEnvironmentFn>(create_environment_);
    auto done = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [this](HRESULT result, ICoreWebView2Environment* env) {
            return on_environment(result, env);
        });
    return create(nullptr, user_data_folder.c_str(), nullptr, done.get());
}

HRESULT WebView::on_environment(HRESULT result, ICoreWebView2Environment* env) {
    if (FAILED(result) || env == nullptr) {
        if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
            runtime_missing(shell_, WebViewLoader::State::no_runtime);
        } else {
            shell_.fail("cannot create the WebView2 environment: " +
                        platform::system_text(static_cast<DWORD>(result)));
        }
        return S_OK;
    }
    env->AddRef();
    env_ = env;
    if (!environment_ready(shell_) || shell_.window == nullptr) return S_OK;
    auto done = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [this](HRESULT r, ICoreWebView2Controller* c) { return on_controller(r, c); });
    const HRESULT hr = env_->CreateCoreWebView2Controller(shell_.window, done.get());
    if (FAILED(hr)) {
        shell_.fail("cannot create the WebView2 view: " +
                    platform::system_text(static_cast<DWORD>(hr)));
    }
    return S_OK;
}

HRESULT WebView::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || controller == nullptr) {
        shell_.fail("cannot create the WebView2 view: " +
                    platform::system_text(static_cast<DWORD>(result)));
        return S_OK;
    }
    controller->AddRef();
    controller_ = controller;
    if (FAILED(controller_->get_CoreWebView2(&view_)) || view_ == nullptr) {
        shell_.fail("cannot create the WebView2 view: no browser in the controller");
        return S_OK;
    }
    configure();
    return S_OK;
}

void WebView::configure() {
    Ref<ICoreWebView2Settings> settings;
    if (SUCCEEDED(view_->get_Settings(settings.put())) && settings) {
        settings->put_AreDefaultContextMenusEnabled(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_IsZoomControlEnabled(FALSE);
#ifdef NDEBUG
        constexpr BOOL kDeveloperTools = FALSE;
#else
        constexpr BOOL kDeveloperTools = TRUE;
#endif
        settings->put_AreDevToolsEnabled(kDeveloperTools);
        Ref<ICoreWebView2Settings3> settings3;
        if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings3,
                                               reinterpret_cast<void**>(settings3.put())))) {
            // Reload, find, print, DevTools and the like.
            settings3->put_AreBrowserAcceleratorKeysEnabled(kDeveloperTools);
        }
    }
    EventRegistrationToken token{};
    for (std::string_view origin : {kBackEnd.page_origin, kBackEnd.asset_origin}) {
        view_->AddWebResourceRequestedFilter(platform::widen(core::origin_filter(origin)).c_str(),
                                             COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    }
    view_->add_WebResourceRequested(
        handler<ICoreWebView2WebResourceRequestedEventHandler>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* a) {
                return serve(a);
            })
            .get(),
        &token);
    view_->add_WebMessageReceived(
        handler<ICoreWebView2WebMessageReceivedEventHandler>(
            IID_ICoreWebView2WebMessageReceivedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* a) {
                return on_message(a);
            })
            .get(),
        &token);
    view_->add_NavigationStarting(
        handler<ICoreWebView2NavigationStartingEventHandler>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a) {
                return on_navigation(a);
            })
            .get(),
        &token);
    view_->add_NewWindowRequested(
        handler<ICoreWebView2NewWindowRequestedEventHandler>(
            IID_ICoreWebView2NewWindowRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* a) {
                return on_new_window(a);
            })
            .get(),
        &token);
    fit_to_window();
    controller_->put_IsVisible(TRUE);
    // The bridge must exist before the page's own script runs: navigate once
    // the script is registered.
    const std::wstring script = platform::widen(core::bridge_script(kBackEnd));
    auto added = handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
        [this](HRESULT result, LPCWSTR) {
            if (FAILED(result)) {
                shell_.fail("cannot install the page's bridge: " +
                            platform::system_text(static_cast<DWORD>(result)));
                return S_OK;
            }
            view_->Navigate(platform::widen(core::page_url(kBackEnd)).c_str());
            return S_OK;
        });
    view_->AddScriptToExecuteOnDocumentCreated(script.c_str(), added.get());
}

void WebView::respond(ICoreWebView2WebResourceRequestedEventArgs* args, int status,
                      const wchar_t* reason, std::string_view type, const void* bytes,
                      size_t size) {
    Ref<IStream> stream(
        SHCreateMemStream(static_cast<const BYTE*>(bytes), static_cast<UINT>(size)));
    const std::wstring headers = L"Content-Type: " + platform::widen(type) +
                                 L"\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff";
    Ref<ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(env_->CreateWebResourceResponse(stream.get(), status, reason, headers.c_str(),
                                                  response.put()))) {
        args->put_Response(response.get());
    }
}

HRESULT WebView::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    Ref<ICoreWebView2WebResourceRequest> request;
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(&uri))) {
        return S_OK;
    }
    const std::string url = take_string(uri);
    if (starts_with(url, kBackEnd.page_origin)) {
        if (const core::PageFile* file = core::find_page_file(url, kBackEnd.page_origin)) {
            respond(args, 200, L"OK", file->type, file->bytes.data(), file->bytes.size());
            return S_OK;
        }
    } else if (starts_with(url, kBackEnd.asset_origin)) {
        std::optional<std::string> path =
            core::asset_request_path(url, kBackEnd.asset_origin, core::PathSyntax::windows);
        std::optional<AssetFile> file;
        if (path) file = read_asset_file(*path);
        if (file && allow_.allows(file->final_path)) {
            const auto head = std::span<const unsigned char>(file->bytes)
                                  .first(std::min(file->bytes.size(), core::kSniffBytes));
            respond(args, 200, L"OK", core::sniff_image_type(head, file->final_path),
                    file->bytes.data(), file->bytes.size());
            return S_OK;
        }
    } else {
        return S_OK;  // not ours: the filters let nothing else through
    }
    respond(args, core::kRefusalStatus, L"Not Found", core::kRefusalType, core::kRefusalBody.data(),
            core::kRefusalBody.size());
    return S_OK;
}

HRESULT WebView::on_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR source = nullptr;
    LPWSTR json = nullptr;
    if (FAILED(args->get_Source(&source))) return S_OK;
    if (!core::message_from_page(kBackEnd, take_string(source))) return S_OK;
    if (FAILED(args->get_WebMessageAsJson(&json))) return S_OK;
    const core::BridgeReply reply =
        core::answer_call(take_string(json), shell_.life.running(), *shell_.callbacks);
    if (view_ != nullptr) {
        view_->PostWebMessageAsString(platform::widen(core::reply_envelope(reply)).c_str());
    }
    return S_OK;
}

namespace {

void open_in_browser(const std::string& url) {
    ShellExecuteW(nullptr, L"open", platform::widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace

HRESULT WebView::on_navigation(ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR uri = nullptr;
    BOOL user = FALSE;
    if (FAILED(args->get_Uri(&uri))) return S_OK;
    const std::string url = take_string(uri);
    args->get_IsUserInitiated(&user);
    const core::Navigation decision =
        core::decide_navigation(kBackEnd, {url, false, user != FALSE});
    if (decision == core::Navigation::allow) return S_OK;
    args->put_Cancel(TRUE);
    if (decision == core::Navigation::open_in_browser) open_in_browser(url);
    return S_OK;
}

HRESULT WebView::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
    LPWSTR uri = nullptr;
    BOOL user = FALSE;
    // Never a second browser window: handled here, whatever the decision.
    args->put_Handled(TRUE);
    if (FAILED(args->get_Uri(&uri))) return S_OK;
    const std::string url = take_string(uri);
    args->get_IsUserInitiated(&user);
    if (core::decide_navigation(kBackEnd, {url, true, user != FALSE}) ==
        core::Navigation::open_in_browser) {
        open_in_browser(url);
    }
    return S_OK;
}

void WebView::fit_to_window() {
    if (controller_ == nullptr || shell_.window == nullptr) return;
    RECT r{};
    GetClientRect(shell_.window, &r);
    controller_->put_Bounds(r);
}

void WebView::take_focus() {
    if (controller_ != nullptr) {
        controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
}

int WebView::allow_asset_root(const char* folder) {
    if (folder == nullptr) return 1;
    std::optional<std::string> final = final_folder_path(folder);
    return final && allow_.add_root(*final) ? 0 : 1;
}

}  // namespace tw::shell::win32
