// The page in the main window through WebView2: the embedded page files and
// the local files on their two https origins (resource-request
// interception), the invoke bridge over web messages, and the navigation
// policy. What is served, allowed or answered is decided by the shell core;
// this file only speaks WebView2.
#include "shell/win32/webview.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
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

// The origins, the page's address and the bridge script below are all taken from this one
// description, so the request filters, the serving code and the navigation policy speak of the
// same addresses.
const core::BackEnd& kBackEnd = core::kWindowsWebView2;

using CreateEnvironmentFn =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using VersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

// The IUnknown part of an object that gives the browser one interface, I.
// The count starts at one, owned by whoever made it.
template <class I>
class ComObject : public I {
  public:
    // Kept as a reference, not a copy: the IID passed in must outlive the object, as the global
    // IID_ constants used below do.
    explicit ComObject(const IID& iid) : iid_(iid) {}
    // Answers to IUnknown and the one interface given by iid_. A successful answer is a new
    // reference that the caller must release; a refusal clears *out first, so the caller holds no
    // stale pointer.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
            *out = static_cast<I*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Interlocked, because COM lets a holder add or drop references from another thread than the
    // one that made the object.
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = InterlockedDecrement(&refs_);
        // A handler made here starts at 1, goes to 2 when the browser keeps it, back to 1 when our
        // Ref goes, and is deleted when the browser lets go. Nothing may touch the object after
        // this line but the local count.
        if (left == 0) delete this;
        return left;
    }

  protected:
    // Protected, so that the object ends through Release and not by a plain delete or on the
    // stack; virtual, so that delete in Release also runs the destructor of the derived class.
    virtual ~ComObject() = default;

  private:
    const IID& iid_;
    LONG refs_ = 1;
};

// A WebView2 completion or event handler around a function.
template <class I, class M = decltype(&I::Invoke)>
class Handler;
// The specialisation takes the parameter types from the interface's own Invoke, which is why this
// one class fits handlers with different signatures. An interface whose Invoke has another shape
// finds no definition and does not compile.
template <class I, class... A>
class Handler<I, HRESULT (STDMETHODCALLTYPE I::*)(A...)> final : public ComObject<I> {
  public:
    Handler(const IID& iid, std::function<HRESULT(A...)> fn)
        : ComObject<I>(iid), fn_(std::move(fn)) {}
    HRESULT STDMETHODCALLTYPE Invoke(A... args) override { return fn_(args...); }

  private:
    std::function<HRESULT(A...)> fn_;
};

// Owns one reference; released when it goes.
template <class T>
class Ref {
  public:
    Ref() = default;
    // Takes over the reference it is given and adds none: right for a fresh object whose count is
    // 1, wrong for a borrowed pointer, which would then be released once too often.
    explicit Ref(T* p) : p_(p) {}
    ~Ref() {
        if (p_ != nullptr) p_->Release();
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* get() const { return p_; }
    // For out-parameters. It hands out the bare slot and releases nothing, so use it on an empty
    // Ref; a pointer already held would be overwritten and its reference lost.
    T** put() { return &p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    T* p_ = nullptr;
};

// The temporary Ref lives to the end of the full expression, so passing handler(...).get()
// straight into a call is enough: the browser adds its own reference during that call if it keeps
// the handler.
template <class I, class F>
Ref<I> handler(const IID& iid, F&& fn) {
    return Ref<I>(new Handler<I>(iid, std::forward<F>(fn)));
}

// A string the browser allocated, as UTF-8.
std::string take_string(LPWSTR s) {
    // Takes ownership: the pointer is dead once this returns, and callers pass each string just
    // once. Null gives an empty string.
    if (s == nullptr) return {};
    std::string out = platform::narrow(s, wcslen(s));
    CoTaskMemFree(s);
    return out;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    // substr clamps to the text's length, so a text shorter than the prefix compares unequal
    // instead of reading past its end.
    return text.substr(0, prefix.size()) == prefix;
}

// From the COM task allocator, since the receiver frees it with CoTaskMemFree. One wchar_t is
// added for the terminating zero: "zh-CN" takes 6 × 2 = 12 bytes. Null when memory runs out, which
// copy_out turns into E_OUTOFMEMORY.
LPWSTR co_copy(const std::wstring& text) {
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (out != nullptr) wmemcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// The language of the program's texts, so that the browser's own dialogs
// and menus speak it too; without one, that of the page (the lang attribute
// of its document).
std::wstring browser_language(const char* program_language) {
    if (program_language != nullptr && *program_language != '\0')
        return platform::widen(program_language);
    // The answer when the page cannot be found, has no lang attribute in exactly the form searched
    // for, or has one that is empty or too long.
    std::wstring language = L"zh-CN";
    if (const core::PageFile* page =
            core::find_page_file(core::page_url(kBackEnd), kBackEnd.page_origin)) {
        const std::string_view html(reinterpret_cast<const char*>(page->bytes.data()),
                                    page->bytes.size());
        constexpr std::string_view kAttribute = "<html lang=\"";
        const size_t at = html.find(kAttribute);
        const size_t end = at == std::string_view::npos ? std::string_view::npos
                                                        : html.find('"', at + kAttribute.size());
        // With the tag at offset 16 and lang="zh-CN", the value starts at 16 + 12 = 28 and the
        // closing quote is at 33, so 5 characters are taken. An empty value puts the quote at 28
        // and is passed over; a value of 32 characters or more is not taken for a language.
        if (end != std::string_view::npos && end > at + kAttribute.size() &&
            end - at - kAttribute.size() < 32) {
            language =
                platform::widen(html.substr(at + kAttribute.size(), end - at - kAttribute.size()));
        }
    }
    return language;
}

// The options of the browser environment: its language, and the runtime
// version this build's SDK was written against (what the SDK's own options
// class gives).
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
  public:
    explicit EnvironmentOptions(std::wstring language)
        : ComObject(IID_ICoreWebView2EnvironmentOptions),
          language_(std::move(language)),
          target_(platform::widen(TW_WEBVIEW2_TARGET_VERSION)) {}
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return copy_out(arguments_, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        // Null means empty here and in the other setters, as a std::wstring must not be assigned
        // from a null pointer.
        arguments_ = value != nullptr ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
        return copy_out(language_, value);
    }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
        language_ = value != nullptr ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return copy_out(target_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        target_ = value != nullptr ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (allow == nullptr) return E_POINTER;
        *allow = FALSE;
        return S_OK;
    }
    // Accepted but not stored: the getter goes on answering FALSE.
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
        return S_OK;
    }

  private:
    // The getters' common end: each call hands out a fresh copy that the caller owns, so later
    // setters cannot change a string already given away. An empty text still gives a valid,
    // zero-terminated string, not null.
    static HRESULT copy_out(const std::wstring& text, LPWSTR* value) {
        if (value == nullptr) return E_POINTER;
        *value = co_copy(text);
        return *value != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    std::wstring arguments_;
    std::wstring language_;
    std::wstring target_;
};

// The request's If-None-Match header, or nothing.
std::string if_none_match(ICoreWebView2WebResourceRequest* request) {
    Ref<ICoreWebView2HttpRequestHeaders> headers;
    LPWSTR value = nullptr;
    // GetHeader also fails when the request simply has no such header, so that ordinary case ends
    // here too, with an empty tag.
    if (FAILED(request->get_Headers(headers.put())) || !headers ||
        FAILED(headers->GetHeader(L"If-None-Match", &value))) {
        return {};
    }
    return take_string(value);
}

}  // namespace

WebViewLoader load_webview_loader() {
    WebViewLoader loader;
    // A full path beside the executable: the altered search path needs an absolute one, and the
    // DLL is then not looked for in the current folder or on PATH.
    const std::wstring dll =
        (platform::current_exe().parent_path() / L"WebView2Loader.dll").wstring();
    HMODULE lib = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // Both early returns leave the loader's initial state in place, which run() treats as not
    // ready.
    if (lib == nullptr) return loader;  // stays loaded for the life of the process
    loader.create_environment =
        reinterpret_cast<void*>(GetProcAddress(lib, "CreateCoreWebView2EnvironmentWithOptions"));
    auto version = reinterpret_cast<VersionFn>(reinterpret_cast<void*>(
        GetProcAddress(lib, "GetAvailableCoreWebView2BrowserVersionString")));
    if (loader.create_environment == nullptr) return loader;
    // Asks without creating anything: no installed runtime gives an error
    // or no version.
    LPWSTR found = nullptr;
    // A loader without the version function cannot be asked, so the runtime counts as installed.
    // If it is not, creating the environment reports ERROR_FILE_NOT_FOUND, and run() or
    // on_environment shows the same message then.
    const HRESULT hr = version != nullptr ? version(nullptr, &found) : S_OK;
    const bool installed = version == nullptr || (SUCCEEDED(hr) && found != nullptr);
    if (found != nullptr) CoTaskMemFree(found);
    loader.state = installed ? WebViewLoader::State::ready : WebViewLoader::State::no_runtime;
    return loader;
}

// Starts nothing: the browser begins with start(), and its pointers stay null until the callbacks
// have delivered them. Methods the window calls in between therefore test controller_ first.
WebView::WebView(Shell& shell, const WebViewLoader& loader)
    : shell_(shell),
      create_environment_(loader.create_environment),
      allow_(core::PathSyntax::windows) {}

WebView::~WebView() {
    // Needs the window and COM still there, which is why run() resets the view before it returns.
    // The body runs before the members are destroyed, so the browser is closed before the file
    // reader's thread is joined.
    drop_browser();
}

void WebView::drop_browser() {
    // Close comes before the releases because it ends the browser's work in the window; dropping
    // references alone would leave that to whoever still holds one. Works at any stage of
    // start-up, as each pointer is tested.
    if (controller_ != nullptr) controller_->Close();
    if (view_ != nullptr) view_->Release();
    if (controller_ != nullptr) controller_->Release();
    if (env_ != nullptr) env_->Release();
    view_ = nullptr;
    controller_ = nullptr;
    env_ = nullptr;
    // Neither 0 nor 1, so the next follow_window differs from it and tells the new controller its
    // visibility.
    visible_ = -1;
}

HRESULT WebView::start(const std::wstring& user_data_folder) {
    // Kept for recover_browser, which must open the same profile again.
    user_data_folder_ = user_data_folder;
    return create_environment();
}

// Only starts the work: the result reports whether the request was accepted, and the environment
// itself arrives later in on_environment. From there the path goes on through on_controller to
// configure. Callers handle an immediate failure; on_environment handles a late one.
HRESULT WebView::create_environment() {
    auto create = reinterpret_cast<CreateEnvironmentFn>(create_environment_);
    auto done = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [this](HRESULT result, ICoreWebView2Environment* env) {
            return on_environment(result, env);
        });
    Ref<ICoreWebView2EnvironmentOptions> options(
        new EnvironmentOptions(browser_language(shell_.config.language)));
    // Both Refs drop their reference when this returns; the options and the handler live on
    // through the references the browser took.
    return create(nullptr, user_data_folder_.c_str(), options.get(), done.get());
}

HRESULT WebView::on_environment(HRESULT result, ICoreWebView2Environment* env) {
    if (FAILED(result) || env == nullptr) {
        if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
            runtime_missing(shell_, WebViewLoader::State::no_runtime);
        } else {
            // A success code with no environment would read as "no error" in the failure box, so
            // E_POINTER stands in for it. The handler still returns S_OK, because the failure is
            // already recorded in the shell and the loop is told to end.
            shell_.fail(L"创建 WebView2 环境", "cannot create the WebView2 environment",
                        FAILED(result) ? result : E_POINTER);
        }
        return S_OK;
    }
    // The argument is borrowed for the length of the call; this reference is the one drop_browser
    // releases. The same holds for the controller in on_controller.
    env->AddRef();
    env_ = env;
    // The program starts once; a browser recreated after a crash finds it
    // running.
    if (!shell_.life.running() && !environment_ready(shell_)) return S_OK;
    // The program's start-up callback has just run and may have led to the window's end; without a
    // parent there is nothing to put a view in.
    if (shell_.window == nullptr) return S_OK;
    auto done = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [this](HRESULT r, ICoreWebView2Controller* c) { return on_controller(r, c); });
    const HRESULT hr = env_->CreateCoreWebView2Controller(shell_.window, done.get());
    if (FAILED(hr)) shell_.fail(L"创建 WebView2 视图", "cannot create the WebView2 view", hr);
    return S_OK;
}

HRESULT WebView::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || controller == nullptr) {
        shell_.fail(L"创建 WebView2 视图", "cannot create the WebView2 view",
                    FAILED(result) ? result : E_POINTER);
        return S_OK;
    }
    controller->AddRef();
    controller_ = controller;
    // The getter returns a reference of its own, so view_ needs no AddRef and is still released
    // separately.
    if (const HRESULT hr = controller_->get_CoreWebView2(&view_); FAILED(hr) || view_ == nullptr) {
        shell_.fail(L"创建 WebView2 视图", "cannot create the WebView2 view: no browser in it",
                    FAILED(hr) ? hr : E_POINTER);
        return S_OK;
    }
    configure();
    return S_OK;
}

HRESULT WebView::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    const bool browser = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    // The browser recovers from the others (a frame, the GPU, utilities) by
    // itself.
    if (!browser && kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) return S_OK;
    // Asked after the other kinds are filtered out, so a crash the browser mends by itself uses up
    // none of the budget. Page and browser crashes share it. Without a limit, a page that crashes
    // on loading would be reloaded for ever.
    if (!recoveries_.allow(core::RecoveryBudget::Clock::now())) {
        shell_.fail(L"恢复崩溃的浏览器（一分钟内崩溃超过 3 次）",
                    "the browser failed more than 3 times within a minute", S_OK);
        return S_OK;
    }
    if (!browser) {
        // The page's renderer is gone: the same page again.
        if (view_ != nullptr) view_->Reload();
        return S_OK;
    }
    // The whole browser is gone: a new environment and view in the same
    // window, once this event has returned.
    shell_.ops.run_on_main(
        shell_.ops.shell, [](void* p) { static_cast<WebView*>(p)->recover_browser(); }, this);
    // The recovery is posted and not called because it closes the controller and releases the view
    // whose event is still being handled here.
    return S_OK;
}

void WebView::recover_browser() {
    // A fatal failure may have been recorded between the posting and now; a new browser would then
    // come up in a window that is about to go.
    if (shell_.life.failed()) return;
    // The old pointers go first, since the callbacks of the new environment overwrite them without
    // releasing. Settings, filters and handlers belonged to the old view, and configure sets them
    // all up again.
    drop_browser();
    const HRESULT hr = create_environment();
    if (FAILED(hr)) {
        shell_.fail(L"重新创建 WebView2 环境", "cannot create the WebView2 environment again", hr);
    }
}

// Runs once for each new view. The order matters: filters and handlers are in place before the
// bridge script is registered, and the page is loaded last, so that its very first request already
// reaches serve().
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
        // An interface that older runtimes may lack; without it the accelerator keys keep their
        // default and the rest goes on.
        if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings3,
                                               reinterpret_cast<void**>(settings3.put())))) {
            // Reload, find, print, DevTools and the like.
            settings3->put_AreBrowserAcceleratorKeysEnabled(kDeveloperTools);
        }
    }
    // One token serves every registration, overwritten each time, because no handler is removed
    // singly: they go with the view.
    EventRegistrationToken token{};
    for (std::string_view origin : {kBackEnd.page_origin, kBackEnd.asset_origin}) {
        // WebResourceRequested is raised only for addresses that match a filter; without these two
        // lines the page's origins would be looked up on the network.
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
    view_->add_ProcessFailed(handler<ICoreWebView2ProcessFailedEventHandler>(
                                 IID_ICoreWebView2ProcessFailedEventHandler,
                                 [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* a) {
                                     return on_process_failed(a);
                                 })
                                 .get(),
                             &token);
    // Window events that came before the controller existed had no effect on it, so size and
    // visibility are caught up here.
    fit_to_window();
    follow_window(shell_.window != nullptr && IsWindowVisible(shell_.window));
    // The bridge must exist before the page's own script runs: navigate once
    // the script is registered.
    const std::wstring script = platform::widen(core::bridge_script(kBackEnd));
    auto added = handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
        [this](HRESULT result, LPCWSTR) {
            // Registration can fail in two places: here, when the browser answers, and below, when
            // the call is refused at once. Either is fatal, as a page without its bridge could not
            // call the program.
            if (FAILED(result)) {
                shell_.fail(L"安装页面的桥接脚本", "cannot install the page's bridge", result);
                return S_OK;
            }
            // The view may have been dropped for a recovery before the answer came; the new view
            // then navigates from its own configure.
            if (view_ != nullptr)
                view_->Navigate(platform::widen(core::page_url(kBackEnd)).c_str());
            return S_OK;
        });
    if (const HRESULT hr = view_->AddScriptToExecuteOnDocumentCreated(script.c_str(), added.get());
        FAILED(hr)) {
        shell_.fail(L"安装页面的桥接脚本", "cannot install the page's bridge", hr);
    }
}

void WebView::respond(ICoreWebView2WebResourceRequestedEventArgs* args, int status,
                      const wchar_t* reason, std::string_view type, const void* bytes, size_t size,
                      std::wstring_view cache_headers) {
    if (env_ == nullptr) return;  // the browser is being recreated
    // The stream copies the bytes, so the caller's buffer may go as soon as this returns. A 304
    // passes null and 0, which gives an empty body.
    Ref<IStream> stream(
        SHCreateMemStream(static_cast<const BYTE*>(bytes), static_cast<UINT>(size)));
    const std::wstring headers = L"Content-Type: " + platform::widen(type) + L"\r\n" +
                                 std::wstring(cache_headers) +
                                 L"\r\nX-Content-Type-Options: nosniff";
    Ref<ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(env_->CreateWebResourceResponse(stream.get(), status, reason, headers.c_str(),
                                                  response.put()))) {
        args->put_Response(response.get());
    }
}

// Sorts a request by origin: embedded page files are answered at once, local files go to
// serve_asset, which may answer later. An address on either origin that names nothing servable
// falls through to the refusal at the end.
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
        if (std::optional<std::string> path =
                core::asset_request_path(url, kBackEnd.asset_origin, core::PathSyntax::windows)) {
            serve_asset(args, *path, if_none_match(request.get()));
            return S_OK;
        }
    } else {
        return S_OK;  // not ours: the filters let nothing else through
    }
    // The same status, type and body that answer_asset gives for a file that is unreadable or not
    // allowed, so the page sees one kind of refusal.
    respond(args, core::kRefusalStatus, L"Not Found", core::kRefusalType, core::kRefusalBody.data(),
            core::kRefusalBody.size());
    return S_OK;
}

namespace {

// A cover read on the reader's thread, on its way back to the main thread.
struct AssetAnswer {
    WebView* view = nullptr;
    // Holds a reference added in serve_asset, because the event's arguments would otherwise end
    // with the event.
    ICoreWebView2WebResourceRequestedEventArgs* args = nullptr;
    ICoreWebView2Deferral* deferral = nullptr;
    // Empty until the reader has run, and still empty if the file could not be read.
    std::optional<AssetFile> file;
};

}  // namespace

void WebView::serve_asset(ICoreWebView2WebResourceRequestedEventArgs* args, const std::string& path,
                          std::string tag) {
    // The deferral lets the event return while the request stays open, so a slow disk does not
    // hold up the main thread. If none is given, the file is read right here: slower, but the
    // request is still answered.
    ICoreWebView2Deferral* deferral = nullptr;
    if (FAILED(args->GetDeferral(&deferral)) || deferral == nullptr) {
        answer_asset(args, read_asset_file(path, tag));
        return;
    }
    args->AddRef();
    auto answer = std::make_unique<AssetAnswer>();
    answer->view = this;
    answer->args = args;
    answer->deferral = deferral;
    // A raw pointer is captured because std::function needs a copyable callable, which a captured
    // unique_ptr would prevent. Ownership passes by hand: from here to the reader's job, then to
    // the posted function, whose first line takes it back.
    reader_.post([this, path, tag, answer = answer.release()] {
        answer->file = read_asset_file(path, tag);
        shell_.ops.run_on_main(
            shell_.ops.shell,
            [](void* p) {
                std::unique_ptr<AssetAnswer> a(static_cast<AssetAnswer*>(p));
                a->view->answer_asset(a->args, std::move(a->file));
                // The response must be set before Complete, which is when the browser picks it up.
                // The two references are dropped after that.
                a->deferral->Complete();
                a->deferral->Release();
                a->args->Release();
            },
            answer);
    });
}

// On the main thread: the allow list and the browser live here.
void WebView::answer_asset(ICoreWebView2WebResourceRequestedEventArgs* args,
                           std::optional<AssetFile> file) {
    // The check follows the read because final_path is a result of it: the list is compared with
    // where the file really lies, not with the path the page asked for.
    if (file && allow_.allows(file->final_path)) {
        const std::string tag = entity_tag(*file);
        // Stored, but asked again each time: the answer is cheap while
        // nothing changed.
        const std::wstring cache = L"Cache-Control: no-cache\r\nETag: " + platform::widen(tag);
        // first() must not be asked for more than there is, so a file of 10 bytes gives its 10
        // bytes when kSniffBytes is larger.
        const auto head = std::span<const unsigned char>(file->bytes)
                              .first(std::min(file->bytes.size(), core::kSniffBytes));
        const std::string_view type = core::sniff_image_type(head, file->final_path);
        if (file->unchanged) {
            respond(args, 304, L"Not Modified", type, nullptr, 0, cache);
        } else {
            respond(args, 200, L"OK", type, file->bytes.data(), file->bytes.size(), cache);
        }
        return;
    }
    respond(args, core::kRefusalStatus, L"Not Found", core::kRefusalType, core::kRefusalBody.data(),
            core::kRefusalBody.size());
}

HRESULT WebView::on_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR source = nullptr;
    LPWSTR json = nullptr;
    if (FAILED(args->get_Source(&source))) return S_OK;
    // The sender is checked before the message is even fetched, so a document from elsewhere gets
    // no answer and reaches no callback.
    if (!core::message_from_page(kBackEnd, take_string(source))) return S_OK;
    if (FAILED(args->get_WebMessageAsJson(&json))) return S_OK;
    const core::BridgeReply reply =
        core::answer_call(take_string(json), shell_.life.running(), *shell_.callbacks);
    // Tested after the call, since the program's callback has run inside it. The reply is a
    // message of its own, not a return value; the envelope carries what the page needs to receive
    // it.
    if (view_ != nullptr) {
        view_->PostWebMessageAsString(platform::widen(core::reply_envelope(reply)).c_str());
    }
    return S_OK;
}

namespace {

void open_in_browser(const std::string& url) {
    // Opens whatever the text names with the handler registered for it, so call it only with a URL
    // for which decide_navigation has said open_in_browser.
    ShellExecuteW(nullptr, L"open", platform::widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace

HRESULT WebView::on_navigation(ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR uri = nullptr;
    // Stays FALSE if the query below fails, so an unknown origin counts as not started by the
    // user.
    BOOL user = FALSE;
    if (FAILED(args->get_Uri(&uri))) return S_OK;
    const std::string url = take_string(uri);
    args->get_IsUserInitiated(&user);
    const core::Navigation decision =
        core::decide_navigation(kBackEnd, {url, false, user != FALSE});
    if (decision == core::Navigation::allow) return S_OK;
    // Anything but allow is cancelled, including an address that then opens in the user's browser:
    // the page in the window stays where it is.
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
    // The true marks a request for a new window. Even an allow opens nothing here; open_in_browser
    // is the one decision that has an effect.
    if (core::decide_navigation(kBackEnd, {url, true, user != FALSE}) ==
        core::Navigation::open_in_browser) {
        open_in_browser(url);
    }
    return S_OK;
}

void WebView::fit_to_window() {
    // Doing nothing this early loses nothing: configure calls this again as soon as there is a
    // controller.
    if (controller_ == nullptr || shell_.window == nullptr) return;
    RECT r{};
    GetClientRect(shell_.window, &r);
    controller_->put_Bounds(r);
}

void WebView::follow_window(bool shown) {
    const bool visible = shown && shell_.window != nullptr && !IsIconic(shell_.window);
    // visible_ is -1 for not yet told, 0 for hidden, 1 for shown. Minimising a shown window gives
    // visible = false, 1 becomes 0 and the browser is told; a second such call finds 0 and
    // returns. Without a controller nothing is recorded, so the later call from configure still
    // counts.
    if (controller_ == nullptr || visible_ == (visible ? 1 : 0)) return;
    visible_ = visible ? 1 : 0;
    controller_->put_IsVisible(visible ? TRUE : FALSE);
}

void WebView::window_moved() {
    // The browser cannot see its parent move, and it places popups such as drop-down lists by
    // screen position.
    if (controller_ != nullptr) controller_->NotifyParentWindowPositionChanged();
}

WebView::FileReader::~FileReader() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so the change cannot fall between the worker's test and its going to
        // sleep, where the notification would be missed.
        stop_ = true;
    }
    wake_.notify_all();
    // Outside the lock, which the worker needs in order to wake and leave. A job in progress is
    // waited for; jobs still queued are not started.
    if (thread_.joinable()) thread_.join();
}

// Jobs run one at a time, in the order posted, on a single thread.
void WebView::FileReader::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        // Started with the first cover.
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

void WebView::FileReader::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
        // Comes before the queue is looked at, so stopping does not wait for the remaining jobs.
        if (stop_) return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        // Released while the job reads from disk; otherwise post() would block the main thread for
        // as long as the read takes.
        lock.unlock();
        job();
        lock.lock();
    }
}

void WebView::take_focus() {
    if (controller_ != nullptr) {
        controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
}

int WebView::allow_asset_root(const char* folder) {
    if (folder == nullptr) return 1;
    // Resolved to its final form before it is stored, as files are checked by their final path
    // too; a root reached through a link would otherwise match none of its files. 0 means added; a
    // null folder, one that cannot be resolved or one the list refuses gives 1.
    std::optional<std::string> final = final_folder_path(folder);
    return final && allow_.add_root(*final) ? 0 : 1;
}

}  // namespace tw::shell::win32
