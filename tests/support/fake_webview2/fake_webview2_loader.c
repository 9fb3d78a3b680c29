/* A stand-in for WebView2Loader.dll, written against the SDK's header, so
 * that tests can drive the real program under wine, where no WebView2
 * runtime exists. It implements the few interfaces the window shell uses and
 * plays the browser's part:
 *
 *   - it records what the shell does (settings, filters, injected script,
 *     navigations, web messages it posts) as lines in the file named by
 *     TW_FAKE_WV2_LOG;
 *   - once the shell navigates, it asks for that page through the shell's
 *     resource handler, then runs the actions in the file named by
 *     TW_FAKE_WV2_ACTIONS, one per line, each on the shell's own thread:
 *       request <url>                  a resource request (as the page would)
 *       message <source url> <json>    a web message from the page
 *       navigate <url> [user]          a navigation (user: clicked by the user)
 *       newwindow <url> [user]         a request for a new window
 *       process-failed <render|browser> the renderer or the whole browser
 *                                      exited (ProcessFailed)
 *       wait-load                      the next actions wait for the page
 *                                      to be loaded again (after a reload or
 *                                      a new browser)
 *     and logs "done" after the last one; a request may carry the value of
 *     its If-None-Match header after the url;
 *   - TW_FAKE_WV2_NO_RUNTIME=1 makes it answer like a machine without the
 *     runtime;
 *   - TW_FAKE_WV2_FAIL="<step> <hresult in hex>" makes one step fail:
 *     create-environment (the call itself), environment (its completion),
 *     create-controller, controller, script (adding the bridge script).
 *
 * Log lines (UTF-8, one per event):
 *   env <user data folder>
 *   setting <name> <0|1>
 *   filter <url pattern> <context>
 *   script <file where its text was written>
 *   navigate <url>
 *   response <url> <status> <body bytes> <fnv1a-64 of body, hex> <headers with CRLF as |>
 *   response <url> none | unfiltered <url>
 *   post-json <json> | post-string <text>
 *   navstart <url> <allowed|cancelled>
 *   newwindow <url> <handled|open>
 *   options language=<language> target=<version>
 *   visible <0|1> | moved | reload | close
 *   deferred <url>    (a resource request took a deferral; its response
 *                      line comes when the deferral completes)
 *
 * Objects are never freed: a test process lives for seconds. */
#define COBJMACROS
#include <objidl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "WebView2.h"

/* ---- log ---------------------------------------------------------------- */

static char* utf8(const wchar_t* w) {
    /* The result is allocated with malloc and belongs to the caller, also for NULL, which gives an
       empty string. The length -1 makes the counts below include the terminating NUL. */
    if (w == NULL) return _strdup("");
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, NULL, 0, NULL, NULL);
    char* s = (char*)malloc(n > 0 ? n : 1);
    s[0] = 0;
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w, -1, s, n, NULL, NULL);
    return s;
}

static wchar_t* wide(const char* s) {
    /* As in utf8, the count includes the terminating NUL and the caller frees the result. Here the
       text must not be NULL. */
    int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, NULL, 0);
    wchar_t* w = (wchar_t*)malloc(sizeof(wchar_t) * (n > 0 ? n : 1));
    w[0] = 0;
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s, -1, w, n);
    return w;
}

/* Strings that leave through a COM out parameter are freed by the receiver with CoTaskMemFree, so
   they must come from CoTaskMemAlloc and not from malloc. The length counts the terminating NUL. */
static wchar_t* co_string(const wchar_t* w) {
    size_t n = wcslen(w) + 1;
    wchar_t* out = (wchar_t*)CoTaskMemAlloc(n * sizeof(wchar_t));
    memcpy(out, w, n * sizeof(wchar_t));
    return out;
}

static void log_line(const char* fmt, ...) {
    char buf[65536];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf - 2, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    /* vsnprintf returns the length the whole text would have had, so a long line has to be cut
       back to the buffer before the line feed is stored behind it. */
    if (n > (int)sizeof buf - 2) n = (int)sizeof buf - 2;
    buf[n++] = '\n';
    const char* path = getenv("TW_FAKE_WV2_LOG");
    if (path == NULL) return;
    wchar_t* wpath = wide(path);
    /* The file is opened for one line and closed again, and shared for reading and writing, so a
       test can follow the log while the program runs. With append access the write goes to the end
       of the file. */
    HANDLE h = CreateFileW(wpath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    free(wpath);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(h, buf, (DWORD)n, &written, NULL);
    CloseHandle(h);
}

/* The HRESULT a step fails with (TW_FAKE_WV2_FAIL), or S_OK. */
static HRESULT failure_of(const char* step) {
    const char* v = getenv("TW_FAKE_WV2_FAIL");
    if (v == NULL) return S_OK;
    size_t n = strlen(step);
    /* The space after the name is required, so the step has to be written out in full.
       "controller" does not match "create-controller 80004005" either, because the comparison
       starts at the beginning of the value. */
    if (strncmp(v, step, n) != 0 || v[n] != ' ') return S_OK;
    /* Failure codes have the top bit set, which the unsigned conversion can hold in 32 bits.
       "controller 80004005" makes the step controller answer 0x80004005 (E_FAIL). */
    return (HRESULT)strtoul(v + n + 1, NULL, 16);
}

/* ---- deferred calls: the browser answers later, on the caller's thread --- */

typedef struct Deferred {
    /* fn gets arg and has to release it where that is needed; run_deferred frees only the queue
       entry. */
    void (*fn)(void*);
    void* arg;
    struct Deferred* next;
} Deferred;
/* First in, first out. Both pointers are NULL when the queue is empty, and run_deferred resets the
   tail along with the head so that defer does not link to a freed entry. */
static Deferred* g_queue_head;
static Deferred* g_queue_tail;

static void CALLBACK run_deferred(HWND hwnd, UINT msg, UINT_PTR id, DWORD time) {
    (void)hwnd, (void)msg, (void)time;
    /* A timer repeats until it is killed. It is stopped before the call, so it cannot fire again
       if the called function runs a message loop of its own. */
    KillTimer(NULL, id);
    Deferred* d = g_queue_head;
    if (d == NULL) return;
    /* The entry leaves the queue before its function runs, because that function may call defer
       itself, as run_action does through next_action. */
    g_queue_head = d->next;
    if (g_queue_head == NULL) g_queue_tail = NULL;
    d->fn(d->arg);
    free(d);
}

/* Sets one timer for one queue entry. Whichever timer fires first takes the oldest entry, so calls
   keep the order in which they were deferred. A timer without a window is delivered to the thread
   that set it, and only while that thread dispatches messages. */
static void defer(void (*fn)(void*), void* arg) {
    Deferred* d = (Deferred*)calloc(1, sizeof *d);
    d->fn = fn;
    d->arg = arg;
    if (g_queue_tail != NULL)
        g_queue_tail->next = d;
    else
        g_queue_head = d;
    g_queue_tail = d;
    SetTimer(NULL, 0, 1, run_deferred);
}

/* ---- COM plumbing --------------------------------------------------------- */

static HRESULT STDMETHODCALLTYPE not_implemented(void) {
    /* Fills slots of many different signatures. That relies on a calling convention in which the
       caller cleans the stack, as on x64. */
    return E_NOTIMPL;
}
static ULONG STDMETHODCALLTYPE one_ref(void* self) {
    (void)self;
    /* There is no counting: AddRef and Release both answer 1, so the shell may release an object
       and the pointers kept here still hold. */
    return 1;
}

/* Every slot of a vtable starts as "not implemented". */
static void fill_vtable(void* vtbl, size_t size) {
    /* A vtable is treated as a plain array of function pointers, so its size divided by the size
       of a pointer is the number of methods. */
    void** slots = (void**)vtbl;
    for (size_t i = 0; i < size / sizeof(void*); ++i) slots[i] = (void*)not_implemented;
    /* IUnknown fixes the first three slots: QueryInterface, AddRef, Release. Slot 0 is set by the
       VTABLE macro. */
    slots[1] = (void*)one_ref; /* AddRef */
    slots[2] = (void*)one_ref; /* Release */
}

/* A COM object: its vtable pointer and the interfaces it answers. */
typedef struct Object {
    /* Must stay the first field: a COM interface pointer points at the place where the vtable
       pointer is stored. */
    void* vtbl;
    /* Ends at the first NULL unless all four are used; the zeroed memory the objects come from
       supplies that NULL. */
    const IID* iids[4];
} Object;

/* The same pointer is returned for each interface the object lists. This works because a derived
   interface's vtable begins with the methods of its base. */
static HRESULT STDMETHODCALLTYPE query_interface(void* self, REFIID riid, void** out) {
    Object* o = (Object*)self;
    if (IsEqualIID(riid, &IID_IUnknown)) {
        *out = self;
        return S_OK;
    }
    for (int i = 0; i < 4 && o->iids[i] != NULL; ++i) {
        if (IsEqualIID(riid, o->iids[i])) {
            *out = self;
            return S_OK;
        }
    }
    *out = NULL;
    /* An interface that is not listed is refused with a NULL result, which is how the shell learns
       that a newer interface is missing. */
    return E_NOINTERFACE;
}

/* Defines a vtable and opens the function that fills it; the assignments after the macro are the
   body of that function, and END_VTABLE closes it. VTABLE(..., request_vtbl) gives
   init_request_vtbl(), which has to run before an object with that vtable is handed out. Another
   run resets the slots and fills them with the same values. */
#define VTABLE(type, name)               \
    static type name;                    \
    static void init_##name(void) {      \
        fill_vtable(&name, sizeof name); \
        name.QueryInterface = (void*)query_interface;
#define END_VTABLE }

/* ---- the browser's state -------------------------------------------------- */

#define MAX_HANDLERS 8
/* A filter past this number is still logged by wv_add_filter but takes no part in matching. */
#define MAX_FILTERS 8

/* State of the one browser this library plays. The counts say how many entries of the lists are in
   use; ctl_close sets them back to 0 and leaves the old pointers behind them. */
static struct {
    ICoreWebView2WebResourceRequestedEventHandler* resource[MAX_HANDLERS];
    ICoreWebView2WebMessageReceivedEventHandler* message[MAX_HANDLERS];
    ICoreWebView2NavigationStartingEventHandler* navigation[MAX_HANDLERS];
    ICoreWebView2NewWindowRequestedEventHandler* new_window[MAX_HANDLERS];
    ICoreWebView2ProcessFailedEventHandler* failed[MAX_HANDLERS];
    wchar_t* filters[MAX_FILTERS];
    int nresource, nmessage, nnavigation, nnew_window, nfailed, nfilters;
    /* Set by the first Navigate, which starts the page load; later ones are only logged until
       ctl_close clears it. */
    int navigated;
} g;

/* Single static objects, filled by init_objects. A controller created after a Close gets the same
   ones again. */
static Object g_environment, g_controller, g_webview, g_settings;

/* Expects a variable named token in the calling function. The reference keeps the handler alive
   while it is stored. The token is the count after adding, so the first handler gets 1; a handler
   that finds the list full is not stored and gets the last count. */
#define ADD(list, count, h)                                  \
    do {                                                     \
        IUnknown_AddRef((IUnknown*)(h));                     \
        if ((count) < MAX_HANDLERS) (list)[(count)++] = (h); \
        if (token != NULL) token->value = (count);           \
    } while (0)

/* ---- settings --------------------------------------------------------------- */

static HRESULT setting(const char* name, BOOL value) {
    log_line("setting %s %d", name, value ? 1 : 0);
    return S_OK;
}
/* Makes one setter that writes a log line. The value is not kept, and no getter is set, so reading
   a setting back answers E_NOTIMPL. */
#define SETTING(fn, name)                                     \
    static HRESULT STDMETHODCALLTYPE fn(void* self, BOOL v) { \
        (void)self;                                           \
        return setting(name, v);                              \
    }
/* The second argument is the name that appears in the log and that tests compare with, for example
   "setting script 1". */
SETTING(put_script, "script")
SETTING(put_web_message, "web-message")
SETTING(put_dialogs, "default-script-dialogs")
SETTING(put_status_bar, "status-bar")
SETTING(put_dev_tools, "dev-tools")
SETTING(put_context_menus, "context-menus")
SETTING(put_host_objects, "host-objects")
SETTING(put_zoom, "zoom-control")
SETTING(put_error_page, "built-in-error-page")
SETTING(put_accelerators, "browser-accelerator-keys")

VTABLE(ICoreWebView2Settings3Vtbl, settings_vtbl)
settings_vtbl.put_IsScriptEnabled = (void*)put_script;
settings_vtbl.put_IsWebMessageEnabled = (void*)put_web_message;
settings_vtbl.put_AreDefaultScriptDialogsEnabled = (void*)put_dialogs;
settings_vtbl.put_IsStatusBarEnabled = (void*)put_status_bar;
settings_vtbl.put_AreDevToolsEnabled = (void*)put_dev_tools;
settings_vtbl.put_AreDefaultContextMenusEnabled = (void*)put_context_menus;
settings_vtbl.put_AreHostObjectsAllowed = (void*)put_host_objects;
settings_vtbl.put_IsZoomControlEnabled = (void*)put_zoom;
settings_vtbl.put_IsBuiltInErrorPageEnabled = (void*)put_error_page;
settings_vtbl.put_AreBrowserAcceleratorKeysEnabled = (void*)put_accelerators;
END_VTABLE

/* ---- resource requests -------------------------------------------------- */

typedef struct Request {
    /* The base comes first here and in the structs below, so a pointer to the struct is also a
       valid interface pointer and self can be cast back. */
    Object base;
    wchar_t* uri;
    wchar_t* if_none_match; /* NULL: no such header */
} Request;

/* A view of its request: it borrows the pointer and reads the one header the fake knows from
   there. */
typedef struct Headers {
    Object base;
    Request* request;
} Headers;
static HRESULT STDMETHODCALLTYPE headers_get(void* self, LPCWSTR name, LPWSTR* out) {
    Request* r = ((Headers*)self)->request;
    *out = NULL;
    /* Header names are compared without regard to case, as HTTP asks. Any other name, or a request
       made without a tag, is reported as not found. */
    if (_wcsicmp(name, L"If-None-Match") != 0 || r->if_none_match == NULL)
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    *out = co_string(r->if_none_match);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE headers_contains(void* self, LPCWSTR name, BOOL* out) {
    Request* r = ((Headers*)self)->request;
    *out = _wcsicmp(name, L"If-None-Match") == 0 && r->if_none_match != NULL;
    return S_OK;
}
VTABLE(ICoreWebView2HttpRequestHeadersVtbl, headers_vtbl)
headers_vtbl.GetHeader = (void*)headers_get;
headers_vtbl.Contains = (void*)headers_contains;
END_VTABLE

static HRESULT STDMETHODCALLTYPE request_get_uri(void* self, LPWSTR* out) {
    *out = co_string(((Request*)self)->uri);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE request_get_method(void* self, LPWSTR* out) {
    (void)self;
    *out = co_string(L"GET");
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE request_get_headers(void* self, void** out) {
    /* The vtable is filled before the object that points to it is handed out. A new view is made
       on each call. */
    init_headers_vtbl();
    Headers* h = (Headers*)calloc(1, sizeof *h);
    h->base.vtbl = &headers_vtbl;
    h->base.iids[0] = &IID_ICoreWebView2HttpRequestHeaders;
    h->request = (Request*)self;
    *out = h;
    return S_OK;
}
VTABLE(ICoreWebView2WebResourceRequestVtbl, request_vtbl)
request_vtbl.get_Uri = (void*)request_get_uri;
request_vtbl.get_Headers = (void*)request_get_headers;
request_vtbl.get_Method = (void*)request_get_method;
END_VTABLE

typedef struct Response {
    Object base;
    /* May be NULL for a response without a body. env_create_response takes the reference that
       keeps the stream alive. */
    IStream* content;
    int status;
    /* The raw header text as the shell gave it, lines separated by CR LF. */
    wchar_t* headers;
} Response;
VTABLE(ICoreWebView2WebResourceResponseVtbl, response_vtbl)
END_VTABLE

typedef struct ResourceArgs {
    Object base;
    Request* request;
    /* NULL until a handler puts a response; log_response writes "none" in that case. */
    Response* response;
    /* Set once a handler takes a deferral, which moves the logging from fire_request to
       deferral_complete. */
    int deferred;
} ResourceArgs;

/* Declared early because deferral_complete logs the response too. */
static void log_response(const char* url, Response* r);

typedef struct Deferral {
    Object base;
    ResourceArgs* args;
    int completed;
} Deferral;
static HRESULT STDMETHODCALLTYPE deferral_complete(void* self) {
    Deferral* d = (Deferral*)self;
    /* A second Complete is made visible in the log and refused, so a test notices a shell that
       answers the same request twice. */
    if (d->completed) {
        log_line("deferral completed twice");
        return E_UNEXPECTED;
    }
    d->completed = 1;
    char* url = utf8(d->args->request->uri);
    /* The response is read from the arguments at this moment, so the shell may put it after its
       handler has returned, as long as it does so before Complete. */
    log_response(url, d->args->response);
    free(url);
    return S_OK;
}
VTABLE(ICoreWebView2DeferralVtbl, deferral_vtbl)
deferral_vtbl.Complete = (void*)deferral_complete;
END_VTABLE

static HRESULT STDMETHODCALLTYPE resource_get_deferral(void* self, void** out) {
    ResourceArgs* a = (ResourceArgs*)self;
    init_deferral_vtbl();
    Deferral* d = (Deferral*)calloc(1, sizeof *d);
    d->base.vtbl = &deferral_vtbl;
    d->base.iids[0] = &IID_ICoreWebView2Deferral;
    d->args = a;
    /* If the shell completes inside its handler, fire_request still sees this mark and stays
       silent, so the response is logged once in that case as well. */
    a->deferred = 1;
    char* url = utf8(a->request->uri);
    log_line("deferred %s", url);
    free(url);
    *out = d;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE resource_get_request(void* self, void** out) {
    *out = ((ResourceArgs*)self)->request;
    return S_OK;
}
/* The pointer is taken to be a Response of this library, so it must come from env_create_response.
   A second call replaces the first response. */
static HRESULT STDMETHODCALLTYPE resource_put_response(void* self, void* response) {
    ((ResourceArgs*)self)->response = (Response*)response;
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE resource_get_response(void* self, void** out) {
    *out = ((ResourceArgs*)self)->response;
    return S_OK;
}
/* Answers "document" whatever the address is, so the shell cannot tell scripts or images apart by
   the context here. */
static HRESULT STDMETHODCALLTYPE resource_get_context(void* self,
                                                      COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) {
    (void)self;
    *out = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    return S_OK;
}
VTABLE(ICoreWebView2WebResourceRequestedEventArgsVtbl, resource_args_vtbl)
resource_args_vtbl.get_Request = (void*)resource_get_request;
resource_args_vtbl.put_Response = (void*)resource_put_response;
resource_args_vtbl.get_Response = (void*)resource_get_response;
resource_args_vtbl.get_ResourceContext = (void*)resource_get_context;
resource_args_vtbl.GetDeferral = (void*)resource_get_deferral;
END_VTABLE

/* "*" matches any run of characters, as in WebView2's filters. */
static int matches(const wchar_t* pattern, const wchar_t* text) {
    /* The pattern has to cover the whole text: when it ends, the text must end too. */
    if (*pattern == 0) return *text == 0;
    if (*pattern == L'*')
        return matches(pattern + 1, text) || (*text != 0 && matches(pattern, text + 1));
    /* Ordinary characters are compared without regard to case. With "a*c" and "abc", the a
       matches, the star first tries to stand for nothing and fails on b, then takes the b, and c
       matches c at both ends. */
    return *text != 0 && towlower(*pattern) == towlower(*text) && matches(pattern + 1, text + 1);
}

static void log_response(const char* url, Response* r) {
    if (r == NULL) {
        log_line("response %s none", url);
        return;
    }
    unsigned long long hash = 1469598103934665603ULL, total = 0;
    if (r->content != NULL) {
        LARGE_INTEGER zero = {0};
        /* The stream may stand anywhere, for example at its end after the shell has written it, so
           it is rewound before the body is read. */
        IStream_Seek(r->content, zero, STREAM_SEEK_SET, NULL);
        unsigned char buf[4096];
        ULONG got = 0;
        /* At the end of the stream Read may still report success, with S_FALSE or with no bytes,
           so the loop also needs the test on got to stop. */
        while (SUCCEEDED(IStream_Read(r->content, buf, sizeof buf, &got)) && got > 0) {
            for (ULONG i = 0; i < got; ++i) hash = (hash ^ buf[i]) * 1099511628211ULL;
            total += got;
        }
    }
    char* headers = utf8(r->headers);
    /* Line breaks would split the log entry. CR becomes a bar and LF a space, so two headers come
       out as "A: 1| B: 2". */
    for (char* p = headers; *p; ++p) {
        if (*p == '\r') *p = '|';
        if (*p == '\n') *p = ' ';
    }
    log_line("response %s %d %llu %016llx %s", url, r->status, total, hash, headers);
    free(headers);
}

static void fire_request(const wchar_t* uri, const wchar_t* if_none_match) {
    char* url = utf8(uri);
    int filtered = 0;
    /* One matching filter is enough. Without any filter the request counts as unfiltered, and the
       shell's handlers are not asked. */
    for (int i = 0; i < g.nfilters; ++i) filtered |= matches(g.filters[i], uri);
    if (!filtered) {
        log_line("unfiltered %s", url);
        free(url);
        return;
    }
    init_request_vtbl();
    init_resource_args_vtbl();
    /* The request and its arguments stay allocated, because a deferral may use them long after
       this function has returned. */
    Request* req = (Request*)calloc(1, sizeof *req);
    req->base.vtbl = &request_vtbl;
    req->base.iids[0] = &IID_ICoreWebView2WebResourceRequest;
    req->uri = _wcsdup(uri);
    req->if_none_match = if_none_match != NULL ? _wcsdup(if_none_match) : NULL;
    ResourceArgs* args = (ResourceArgs*)calloc(1, sizeof *args);
    args->base.vtbl = &resource_args_vtbl;
    args->base.iids[0] = &IID_ICoreWebView2WebResourceRequestedEventArgs;
    args->request = req;
    /* The handlers run in the order of registration and share one arguments object, so the last
       response put is the one that gets logged. */
    for (int i = 0; i < g.nresource; ++i) {
        ICoreWebView2WebResourceRequestedEventHandler_Invoke(
            g.resource[i], (ICoreWebView2*)&g_webview,
            (ICoreWebView2WebResourceRequestedEventArgs*)args);
    }
    /* A deferred answer is logged when it completes. */
    if (!args->deferred) log_response(url, args->response);
    free(url);
}

/* ---- web messages --------------------------------------------------------- */

typedef struct MessageArgs {
    Object base;
    /* Own copies of the texts, so run_action can free its buffers once fire_message returns. */
    wchar_t* source;
    wchar_t* json;
} MessageArgs;

static HRESULT STDMETHODCALLTYPE message_get_source(void* self, LPWSTR* out) {
    *out = co_string(((MessageArgs*)self)->source);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE message_get_json(void* self, LPWSTR* out) {
    *out = co_string(((MessageArgs*)self)->json);
    return S_OK;
}
/* Only a JSON string is a string message: the fake hands over its text
 * without unescaping, which is enough for the plain strings tests send. */
static HRESULT STDMETHODCALLTYPE message_try_string(void* self, LPWSTR* out) {
    const wchar_t* j = ((MessageArgs*)self)->json;
    size_t n = wcslen(j);
    /* The length test keeps a single quote character from counting as both the opening and the
       closing one. Numbers, objects and arrays fail here, and the shell has to take them as JSON. */
    if (n < 2 || j[0] != L'"' || j[n - 1] != L'"') {
        *out = NULL;
        return E_INVALIDARG;
    }
    /* The text "ping" in quotes has n = 6: four characters are copied from behind the first quote
       and the NUL goes to index 4. */
    wchar_t* s = (wchar_t*)CoTaskMemAlloc(n * sizeof(wchar_t));
    memcpy(s, j + 1, (n - 2) * sizeof(wchar_t));
    s[n - 2] = 0;
    *out = s;
    return S_OK;
}
VTABLE(ICoreWebView2WebMessageReceivedEventArgsVtbl, message_args_vtbl)
message_args_vtbl.get_Source = (void*)message_get_source;
message_args_vtbl.get_WebMessageAsJson = (void*)message_get_json;
message_args_vtbl.TryGetWebMessageAsString = (void*)message_try_string;
END_VTABLE

static void fire_message(const wchar_t* source, const wchar_t* json) {
    init_message_args_vtbl();
    MessageArgs* args = (MessageArgs*)calloc(1, sizeof *args);
    args->base.vtbl = &message_args_vtbl;
    args->base.iids[0] = &IID_ICoreWebView2WebMessageReceivedEventArgs;
    args->source = _wcsdup(source);
    args->json = _wcsdup(json);
    for (int i = 0; i < g.nmessage; ++i) {
        ICoreWebView2WebMessageReceivedEventHandler_Invoke(
            g.message[i], (ICoreWebView2*)&g_webview,
            (ICoreWebView2WebMessageReceivedEventArgs*)args);
    }
}

/* ---- navigations and new windows ------------------------------------------ */

typedef struct NavArgs {
    /* One struct serves both events. Their vtables differ, but the getters and setters are shared
       because they read the same fields. */
    Object base;
    wchar_t* uri;
    BOOL user;
    BOOL flag; /* Cancel, or Handled for new windows */
} NavArgs;

static HRESULT STDMETHODCALLTYPE nav_get_uri(void* self, LPWSTR* out) {
    *out = co_string(((NavArgs*)self)->uri);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE nav_get_user(void* self, BOOL* out) {
    *out = ((NavArgs*)self)->user;
    return S_OK;
}
/* Used for IsRedirected: the fake produces no redirects. */
static HRESULT STDMETHODCALLTYPE nav_get_false(void* self, BOOL* out) {
    (void)self;
    *out = FALSE;
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE nav_put_flag(void* self, BOOL v) {
    ((NavArgs*)self)->flag = v;
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE nav_get_flag(void* self, BOOL* out) {
    *out = ((NavArgs*)self)->flag;
    return S_OK;
}
/* Every navigation has the id 1, so the shell cannot use it to tell navigations apart here. */
static HRESULT STDMETHODCALLTYPE nav_get_id(void* self, UINT64* out) {
    (void)self;
    *out = 1;
    return S_OK;
}
VTABLE(ICoreWebView2NavigationStartingEventArgsVtbl, navigation_args_vtbl)
navigation_args_vtbl.get_Uri = (void*)nav_get_uri;
navigation_args_vtbl.get_IsUserInitiated = (void*)nav_get_user;
navigation_args_vtbl.get_IsRedirected = (void*)nav_get_false;
navigation_args_vtbl.put_Cancel = (void*)nav_put_flag;
navigation_args_vtbl.get_Cancel = (void*)nav_get_flag;
navigation_args_vtbl.get_NavigationId = (void*)nav_get_id;
END_VTABLE
VTABLE(ICoreWebView2NewWindowRequestedEventArgsVtbl, new_window_args_vtbl)
new_window_args_vtbl.get_Uri = (void*)nav_get_uri;
new_window_args_vtbl.get_IsUserInitiated = (void*)nav_get_user;
new_window_args_vtbl.put_Handled = (void*)nav_put_flag;
new_window_args_vtbl.get_Handled = (void*)nav_get_flag;
END_VTABLE

static NavArgs* nav_args(void* vtbl, const IID* iid, const wchar_t* uri, BOOL user) {
    NavArgs* a = (NavArgs*)calloc(1, sizeof *a);
    a->base.vtbl = vtbl;
    a->base.iids[0] = iid;
    a->uri = _wcsdup(uri);
    a->user = user;
    return a;
}

/* True when the navigation goes on. */
static int fire_navigation(const wchar_t* uri, BOOL user) {
    init_navigation_args_vtbl();
    NavArgs* a =
        nav_args(&navigation_args_vtbl, &IID_ICoreWebView2NavigationStartingEventArgs, uri, user);
    for (int i = 0; i < g.nnavigation; ++i) {
        ICoreWebView2NavigationStartingEventHandler_Invoke(
            g.navigation[i], (ICoreWebView2*)&g_webview,
            (ICoreWebView2NavigationStartingEventArgs*)a);
    }
    char* url = utf8(uri);
    /* Logged after the handlers have run, since only then is the decision known. */
    log_line("navstart %s %s", url, a->flag ? "cancelled" : "allowed");
    free(url);
    /* load_page goes on to request the page only on a true result. A "navigate" action ignores it,
       so such an action tests the shell's decision and loads nothing. */
    return !a->flag;
}

static void fire_new_window(const wchar_t* uri, BOOL user) {
    init_new_window_args_vtbl();
    NavArgs* a =
        nav_args(&new_window_args_vtbl, &IID_ICoreWebView2NewWindowRequestedEventArgs, uri, user);
    for (int i = 0; i < g.nnew_window; ++i) {
        ICoreWebView2NewWindowRequestedEventHandler_Invoke(
            g.new_window[i], (ICoreWebView2*)&g_webview,
            (ICoreWebView2NewWindowRequestedEventArgs*)a);
    }
    char* url = utf8(uri);
    /* A new window that no handler marks as handled is logged as "open"; the fake does not create
       one. */
    log_line("newwindow %s %s", url, a->flag ? "handled" : "open");
    free(url);
}

/* ---- the browser's processes ------------------------------------------------ */

typedef struct FailedArgs {
    Object base;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
} FailedArgs;
static HRESULT STDMETHODCALLTYPE failed_get_kind(void* self,
                                                 COREWEBVIEW2_PROCESS_FAILED_KIND* out) {
    *out = ((FailedArgs*)self)->kind;
    return S_OK;
}
VTABLE(ICoreWebView2ProcessFailedEventArgsVtbl, failed_args_vtbl)
failed_args_vtbl.get_ProcessFailedKind = (void*)failed_get_kind;
END_VTABLE

static void fire_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    init_failed_args_vtbl();
    FailedArgs* a = (FailedArgs*)calloc(1, sizeof *a);
    a->base.vtbl = &failed_args_vtbl;
    a->base.iids[0] = &IID_ICoreWebView2ProcessFailedEventArgs;
    a->kind = kind;
    /* Copied: a handler may close the browser, which forgets its handlers. */
    ICoreWebView2ProcessFailedEventHandler* handlers[MAX_HANDLERS];
    /* The count is copied as well: ctl_close sets g.nfailed to 0, which would end the loop before
       the remaining handlers had run. */
    int n = g.nfailed;
    memcpy(handlers, g.failed, sizeof handlers);
    for (int i = 0; i < n; ++i) {
        ICoreWebView2ProcessFailedEventHandler_Invoke(handlers[i], (ICoreWebView2*)&g_webview,
                                                      (ICoreWebView2ProcessFailedEventArgs*)a);
    }
}

/* ---- the scripted page ------------------------------------------------------ */

/* The actions, read once at the first load; run one after another. */
static char** g_actions;
/* g_next_action is the index of the next action to queue. It passes g_nactions by one when "done"
   has been logged, which marks the script as finished. */
static int g_nactions, g_next_action, g_waiting_for_load, g_actions_read;
/* Page loads so far, and as the action before a wait-load started. */
static int g_loads, g_loads_before_action;

static void run_action(void* arg);

static void next_action(void) {
    if (g_next_action < g_nactions) {
        /* The next action is queued and not called, so the shell can handle its messages in
           between, and calls it deferred earlier run first. */
        defer(run_action, g_actions[g_next_action++]);
    } else if (g_next_action == g_nactions) {
        /* With two actions the index reaches 2, "done" is logged and the index becomes 3, so a
           later call does nothing. An empty or missing action file logs "done" at once. */
        ++g_next_action;
        log_line("done");
    }
}

static void run_action(void* arg) {
    /* Works on a copy, because the words are cut apart in place. */
    char* line = _strdup((const char*)arg);
    /* Takes the number of loads at the start of the previous action before the next line
       overwrites it. Suppose process-failed starts with g_loads at 1 and the shell reloads in its
       handler: that load is queued ahead of wait-load and makes g_loads 2, so wait-load compares 2
       with 1 and goes on. */
    const int loads_before = g_loads_before_action;
    g_loads_before_action = g_loads;
    char* rest = strchr(line, ' ');
    if (rest != NULL)
        *rest++ = 0;
    else
        rest = line + strlen(line);
    if (strcmp(line, "message") == 0) {
        /* Only the first space after the source separates, so the JSON may contain spaces itself.
           Without it the JSON is an empty text. */
        char* json = strchr(rest, ' ');
        if (json != NULL)
            *json++ = 0;
        else
            json = rest + strlen(rest);
        wchar_t* src = wide(rest);
        wchar_t* body = wide(json);
        fire_message(src, body);
        free(src);
        free(body);
    } else if (strcmp(line, "wait-load") == 0) {
        /* A load since the action before may already have come. */
        g_waiting_for_load = g_loads == loads_before;
        /* This branch returns early and so has to free the copy itself. */
        free(line);
        /* When no load has come yet, nothing is queued; load_page then clears the flag and
           continues the script. */
        if (!g_waiting_for_load) next_action();
        return; /* else the next load goes on */
    } else if (strcmp(line, "process-failed") == 0) {
        if (strcmp(rest, "browser") == 0)
            fire_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
        else if (strcmp(rest, "render") == 0)
            fire_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
        else
            log_line("unknown-action process-failed %s", rest);
    } else {
        BOOL user = FALSE;
        /* What follows the address is the word "user" for navigate and newwindow, and the tag for
           a request, where the rest of the line is taken as it stands. */
        char* flag = strchr(rest, ' ');
        if (flag != NULL) {
            *flag++ = 0;
            user = strcmp(flag, "user") == 0;
        }
        wchar_t* uri = wide(rest);
        if (strcmp(line, "request") == 0) {
            /* NULL means that the request has no If-None-Match header, and free accepts it below. */
            wchar_t* tag = flag != NULL ? wide(flag) : NULL;
            fire_request(uri, tag);
            free(tag);
        } else if (strcmp(line, "navigate") == 0) {
            fire_navigation(uri, user);
        } else if (strcmp(line, "newwindow") == 0) {
            fire_new_window(uri, user);
        } else {
            log_line("unknown-action %s", line);
        }
        free(uri);
    }
    free(line);
    next_action();
}

static void read_actions(void) {
    /* Set before the file is opened, so a missing file also counts as read and a later load does
       not try again. */
    g_actions_read = 1;
    const char* path = getenv("TW_FAKE_WV2_ACTIONS");
    FILE* f = path != NULL ? fopen(path, "rb") : NULL;
    if (f == NULL) return;
    /* A line with its line feed has to fit into 16383 bytes; fgets returns a longer one in pieces,
       and each piece would be taken as an action. */
    char line[16384];
    while (fgets(line, sizeof line, f) != NULL) {
        size_t n = strlen(line);
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
        /* Empty lines are skipped, so they may be used to set groups of actions apart. */
        if (n == 0) continue;
        /* Only the array of pointers moves when it grows. The texts stay where they are, and
           run_action gets pointers to them. */
        g_actions = (char**)realloc(g_actions, sizeof(char*) * (g_nactions + 1));
        g_actions[g_nactions++] = _strdup(line);
    }
    fclose(f);
}

static void load_page(void* arg) {
    wchar_t* uri = (wchar_t*)arg;
    /* The same order as in a browser: the shell may first cancel the navigation, and only an
       allowed one leads to a request for the page. */
    if (fire_navigation(uri, FALSE)) fire_request(uri, NULL);
    /* The address was copied for this deferred call and belongs to it. */
    free(uri);
    log_line("loaded");
    /* Counted after the request has been fired, and also when the navigation was cancelled, so
       wait-load does not hang on a page that was refused. */
    ++g_loads;
    /* The first load starts the script. A later one continues it only if a wait-load is pending;
       otherwise the actions run on by themselves. */
    if (!g_actions_read) {
        read_actions();
        next_action();
    } else if (g_waiting_for_load) {
        g_waiting_for_load = 0;
        next_action();
    }
}

/* ---- ICoreWebView2 ---------------------------------------------------------- */

static HRESULT STDMETHODCALLTYPE wv_get_settings(void* self, void** out) {
    (void)self;
    *out = &g_settings;
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE wv_navigate(void* self, LPCWSTR uri) {
    (void)self;
    char* url = utf8(uri);
    log_line("navigate %s", url);
    free(url);
    if (!g.navigated) {
        g.navigated = 1;
        /* Deferred, so that Navigate returns before the shell sees the first event. The copy is
           needed because the caller's text may be gone by then. */
        defer(load_page, _wcsdup(uri));
    }
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE wv_reload(void* self) {
    (void)self;
    log_line("reload");
    /* Loads this fixed page, whatever address was given to Navigate, and does not look at
       g.navigated. */
    defer(load_page, _wcsdup(L"https://app.localhost/index.html"));
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE wv_add_failed(void* self, void* h, EventRegistrationToken* token) {
    (void)self;
    ADD(g.failed, g.nfailed, (ICoreWebView2ProcessFailedEventHandler*)h);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE wv_add_resource(void* self, void* h,
                                                 EventRegistrationToken* token) {
    (void)self;
    ADD(g.resource, g.nresource, (ICoreWebView2WebResourceRequestedEventHandler*)h);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE wv_add_filter(void* self, LPCWSTR uri,
                                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT ctx) {
    (void)self;
    if (g.nfilters < MAX_FILTERS) g.filters[g.nfilters++] = _wcsdup(uri);
    char* u = utf8(uri);
    log_line("filter %s %d", u, (int)ctx);
    free(u);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE wv_add_message(void* self, void* h,
                                                EventRegistrationToken* token) {
    (void)self;
    ADD(g.message, g.nmessage, (ICoreWebView2WebMessageReceivedEventHandler*)h);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE wv_add_navigation(void* self, void* h,
                                                   EventRegistrationToken* token) {
    (void)self;
    ADD(g.navigation, g.nnavigation, (ICoreWebView2NavigationStartingEventHandler*)h);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE wv_add_new_window(void* self, void* h,
                                                   EventRegistrationToken* token) {
    (void)self;
    ADD(g.new_window, g.nnew_window, (ICoreWebView2NewWindowRequestedEventHandler*)h);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE wv_post_json(void* self, LPCWSTR json) {
    (void)self;
    char* s = utf8(json);
    /* The message ends in the log; no page receives it and nothing answers, so replies have to
       come from "message" actions. */
    log_line("post-json %s", s);
    free(s);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE wv_post_string(void* self, LPCWSTR text) {
    (void)self;
    char* s = utf8(text);
    log_line("post-string %s", s);
    free(s);
    return S_OK;
}

typedef struct ScriptDone {
    /* Holds a reference taken in wv_add_script, so the handler is still there when the deferred
       completion runs. */
    ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler;
} ScriptDone;
static void script_added(void* arg) {
    ScriptDone* d = (ScriptDone*)arg;
    const HRESULT failure = failure_of("script");
    /* On success the handler gets a script id, the same "1" for any script; on failure it gets the
       code and no id. */
    ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler_Invoke(
        d->handler, failure, failure == S_OK ? L"1" : NULL);
    free(d);
}
static HRESULT STDMETHODCALLTYPE wv_add_script(void* self, LPCWSTR script, void* handler) {
    (void)self;
    /* The text goes to a file beside the log (nowhere without a log). */
    const char* log = getenv("TW_FAKE_WV2_LOG");
    char path[MAX_PATH * 3] = "";
    if (log != NULL) {
        snprintf(path, sizeof path, "%s.script.js", log);
        /* The file is written anew on each call, so it holds the script that was added last. */
        FILE* f = fopen(path, "wb");
        if (f != NULL) {
            char* s = utf8(script);
            fputs(s, f);
            free(s);
            fclose(f);
        }
    }
    log_line("script %s", path);
    /* The handler is optional. Without one there is nobody to tell the result, and the step
       "script" has no effect. */
    if (handler != NULL) {
        ScriptDone* d = (ScriptDone*)calloc(1, sizeof *d);
        d->handler = handler;
        IUnknown_AddRef((IUnknown*)handler);
        defer(script_added, d);
    }
    return S_OK;
}
/* Serves the remove methods: it reports success and leaves the handler in its list, where it stays
   until ctl_close resets the counts. */
static HRESULT STDMETHODCALLTYPE ok_token(void* self, EventRegistrationToken t) {
    (void)self, (void)t;
    return S_OK;
}

VTABLE(ICoreWebView2Vtbl, webview_vtbl)
webview_vtbl.get_Settings = (void*)wv_get_settings;
webview_vtbl.Navigate = (void*)wv_navigate;
webview_vtbl.Reload = (void*)wv_reload;
webview_vtbl.add_ProcessFailed = (void*)wv_add_failed;
webview_vtbl.remove_ProcessFailed = (void*)ok_token;
webview_vtbl.add_WebResourceRequested = (void*)wv_add_resource;
webview_vtbl.remove_WebResourceRequested = (void*)ok_token;
webview_vtbl.AddWebResourceRequestedFilter = (void*)wv_add_filter;
webview_vtbl.add_WebMessageReceived = (void*)wv_add_message;
webview_vtbl.remove_WebMessageReceived = (void*)ok_token;
webview_vtbl.add_NavigationStarting = (void*)wv_add_navigation;
webview_vtbl.remove_NavigationStarting = (void*)ok_token;
webview_vtbl.add_NewWindowRequested = (void*)wv_add_new_window;
webview_vtbl.remove_NewWindowRequested = (void*)ok_token;
webview_vtbl.PostWebMessageAsJson = (void*)wv_post_json;
webview_vtbl.PostWebMessageAsString = (void*)wv_post_string;
webview_vtbl.AddScriptToExecuteOnDocumentCreated = (void*)wv_add_script;
END_VTABLE

/* ---- controller --------------------------------------------------------------- */

static HRESULT STDMETHODCALLTYPE ctl_get_webview(void* self, void** out) {
    (void)self;
    *out = &g_webview;
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE ctl_put_bounds(void* self, RECT r) {
    (void)self;
    /* Logs width and height, not the position: a rectangle from 10 to 810 across and 0 to 600 down
       gives "bounds 800 600". */
    log_line("bounds %ld %ld", r.right - r.left, r.bottom - r.top);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE ctl_put_visible(void* self, BOOL v) {
    (void)self;
    log_line("visible %d", v ? 1 : 0);
    return S_OK;
}
/* Used for MoveFocus; its argument is not read, and nothing is logged. */
static HRESULT STDMETHODCALLTYPE ctl_ok(void* self) {
    (void)self;
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE ctl_moved(void* self) {
    (void)self;
    log_line("moved");
    return S_OK;
}
/* The browser goes: it forgets its handlers, filters and page. */
static HRESULT STDMETHODCALLTYPE ctl_close(void* self) {
    (void)self;
    log_line("close");
    /* The loops that call handlers are bounded by these counts, so zeroing them is enough to stop
       the events. The page actions and the load counter are kept, so a script goes on across a new
       browser. */
    g.nresource = g.nmessage = g.nnavigation = g.nnew_window = g.nfailed = g.nfilters = 0;
    /* Lets the first Navigate of the next browser load its page again, which a wait-load after a
       browser failure depends on. */
    g.navigated = 0;
    return S_OK;
}
VTABLE(ICoreWebView2ControllerVtbl, controller_vtbl)
controller_vtbl.get_CoreWebView2 = (void*)ctl_get_webview;
controller_vtbl.put_Bounds = (void*)ctl_put_bounds;
controller_vtbl.put_IsVisible = (void*)ctl_put_visible;
controller_vtbl.MoveFocus = (void*)ctl_ok;
controller_vtbl.NotifyParentWindowPositionChanged = (void*)ctl_moved;
controller_vtbl.Close = (void*)ctl_close;
END_VTABLE

/* ---- environment -------------------------------------------------------------- */

static void controller_created(void* arg) {
    /* The handler's reference was taken in env_create_controller, before this call was queued. */
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* h = arg;
    const HRESULT failure = failure_of("controller");
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler_Invoke(
        h, failure, failure == S_OK ? (ICoreWebView2Controller*)&g_controller : NULL);
}
static HRESULT STDMETHODCALLTYPE env_create_controller(void* self, HWND parent, void* handler) {
    (void)self;
    log_line("controller %s", IsWindow(parent) ? "window" : "no-window");
    /* Two different failures can be played: here the call itself fails and the handler is not
       called, while the step "controller" lets the call succeed and reports the error to the
       handler later. */
    const HRESULT failure = failure_of("create-controller");
    if (failure != S_OK) return failure;
    IUnknown_AddRef((IUnknown*)handler);
    defer(controller_created, handler);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE env_create_response(void* self, IStream* content, int status,
                                                     LPCWSTR reason, LPCWSTR headers, void** out) {
    (void)self, (void)reason;
    init_response_vtbl();
    Response* r = (Response*)calloc(1, sizeof *r);
    r->base.vtbl = &response_vtbl;
    r->base.iids[0] = &IID_ICoreWebView2WebResourceResponse;
    /* The shell may release its own reference as soon as it has the response, but log_response
       reads the stream later, possibly after a deferral. */
    if (content != NULL) IStream_AddRef(content);
    r->content = content;
    r->status = status;
    /* Copied, since the caller's text need not outlive the call; a missing header text becomes an
       empty one. */
    r->headers = _wcsdup(headers != NULL ? headers : L"");
    *out = r;
    return S_OK;
}
VTABLE(ICoreWebView2EnvironmentVtbl, environment_vtbl)
environment_vtbl.CreateCoreWebView2Controller = (void*)env_create_controller;
environment_vtbl.CreateWebResourceResponse = (void*)env_create_response;
END_VTABLE

static void init_objects(void) {
    static int done;
    /* The program may create an environment more than once, for instance after a browser failure.
       The static objects are set up the first time only. */
    if (done) return;
    done = 1;
    /* These four vtables belong to the static objects. Those of requests, messages and other
       short-lived objects are filled by the functions that create such objects. */
    init_environment_vtbl();
    init_controller_vtbl();
    init_webview_vtbl();
    init_settings_vtbl();
    g_environment.vtbl = &environment_vtbl;
    g_environment.iids[0] = &IID_ICoreWebView2Environment;
    g_controller.vtbl = &controller_vtbl;
    g_controller.iids[0] = &IID_ICoreWebView2Controller;
    g_webview.vtbl = &webview_vtbl;
    /* The webview lists the base interface only, so a query for one of its later versions is
       refused. */
    g_webview.iids[0] = &IID_ICoreWebView2;
    g_settings.vtbl = &settings_vtbl;
    /* The Settings3 vtable begins with the methods of the two older interfaces, so one object can
       answer for all three. */
    g_settings.iids[0] = &IID_ICoreWebView2Settings;
    g_settings.iids[1] = &IID_ICoreWebView2Settings2;
    g_settings.iids[2] = &IID_ICoreWebView2Settings3;
}

static int no_runtime(void) {
    const char* v = getenv("TW_FAKE_WV2_NO_RUNTIME");
    /* Only the exact value "1" counts; "0" or an empty value leaves the runtime present. */
    return v != NULL && strcmp(v, "1") == 0;
}

static void environment_created(void* arg) {
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* h = arg;
    const HRESULT failure = failure_of("environment");
    /* On failure the handler gets a NULL environment together with the code, so it has to look at
       the code first. */
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler_Invoke(
        h, failure, failure == S_OK ? (ICoreWebView2Environment*)&g_environment : NULL);
}

static void log_options(ICoreWebView2EnvironmentOptions* options) {
    if (options == NULL) {
        log_line("options none");
        return;
    }
    /* Preset to NULL, so a getter that fails without writing gives an empty text in the log. */
    LPWSTR language = NULL, target = NULL;
    ICoreWebView2EnvironmentOptions_get_Language(options, &language);
    ICoreWebView2EnvironmentOptions_get_TargetCompatibleBrowserVersion(options, &target);
    char* l = utf8(language);
    char* t = utf8(target);
    log_line("options language=%s target=%s", l, t);
    free(l);
    free(t);
    /* The getters hand over strings from the COM allocator, so these are freed differently from
       the UTF-8 copies above. */
    CoTaskMemFree(language);
    CoTaskMemFree(target);
}

__declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    (void)browser_folder;
    /* Tested before anything is logged, so a run without the runtime leaves no "env" line. */
    if (no_runtime()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    init_objects();
    char* folder = utf8(user_data_folder);
    log_line("env %s", folder);
    free(folder);
    log_options(options);
    /* Comes after the log lines, so a test can still check the folder and the options when this
       step is made to fail. The handler is not called then. */
    const HRESULT failure = failure_of("create-environment");
    if (failure != S_OK) return failure;
    /* The handler is called from a timer after this function has returned, so it needs a reference
       of its own until then. The calling thread must dispatch messages, or the completion does not
       come. */
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler_AddRef(handler);
    defer(environment_created, handler);
    return S_OK;
}

__declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR browser_folder, LPWSTR* version) {
    (void)browser_folder;
    /* Agrees with CreateCoreWebView2EnvironmentWithOptions: both give the same error code when the
       runtime is said to be missing, and here the version is NULL as well. */
    if (no_runtime()) {
        *version = NULL;
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    *version = co_string(L"120.0.0.0 (stand-in)");
    return S_OK;
}
