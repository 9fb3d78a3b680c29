// The Windows program end to end under wine: the real "Tarn Wick.exe", with
// the stand-in WebView2Loader.dll beside a copy of it, driven from this
// process through Win32 (window, tray callback, menu commands, second start,
// message boxes) and through the stand-in's scripted page (page files,
// bridge, covers, navigation). Needs an X display (run under Xvfb).
#include <windows.h>

// After windows.h.
#include <gtest/gtest.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "fixture.h"
#include "steam_process.h"
#include "text.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tw::test::Child;
using tw::test::eventually;
using tw::test::TempDir;

// The main window's messages and menu commands (src/shell/win32/shell.h).
constexpr UINT kMsgTray = WM_APP + 2;
// "开始挂机" and "停止挂机" come first (0x7100, 0x7101).
constexpr UINT kMenuShow = 0x7102;
constexpr UINT kMenuQuit = 0x7103;
constexpr const char* kTitle = "Tarn Wick · 挂时长控制台";

std::string narrow(const std::wstring& w) {
    return tw::utf16_to_utf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}

fs::path known_folder(REFKNOWNFOLDERID id) {
    PWSTR p = nullptr;
    fs::path out;
    if (SHGetKnownFolderPath(id, 0, nullptr, &p) == S_OK && p != nullptr) out = fs::path(p);
    CoTaskMemFree(p);
    return out;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

unsigned long long fnv1a(std::string_view bytes) {
    unsigned long long h = 1469598103934665603ULL;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ULL;
    return h;
}

std::string hex64(unsigned long long v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", v);
    return buf;
}

// Percent-encodes everything but unreserved characters, as the page does.
std::string percent_encode(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

std::wstring window_text(HWND hwnd) {
    wchar_t buf[1024] = {};
    SendMessageTimeoutW(hwnd, WM_GETTEXT, std::size(buf), reinterpret_cast<LPARAM>(buf),
                        SMTO_ABORTIFHUNG, 2000, nullptr);
    return buf;
}

std::wstring class_name(HWND hwnd) {
    wchar_t buf[256] = {};
    GetClassNameW(hwnd, buf, static_cast<int>(std::size(buf)));
    return buf;
}

// The top-level windows of a process with a window class.
std::vector<HWND> windows_of(DWORD pid, const wchar_t* cls) {
    struct Search {
        DWORD pid;
        const wchar_t* cls;
        std::vector<HWND> found;
    } s{pid, cls, {}};
    EnumWindows(
        [](HWND hwnd, LPARAM lp) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lp);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            if (owner == s->pid && class_name(hwnd) == s->cls) s->found.push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// Which WebView2Loader.dll lies beside the program.
enum class Loader { none, stand_in, microsoft };

// A copy of the program in a folder of its own with a loader, started with
// the stand-in's log and page script.
class App {
  public:
    explicit App(const std::vector<std::string>& actions = {}, Loader loader = Loader::stand_in,
                 std::vector<tw::test::EnvChange> env = {}, std::vector<std::string> args = {}) {
        exe_ = dir_ / "Tarn Wick.exe";
        fs::copy_file(TW_EXE_PATH, exe_);
        if (loader == Loader::stand_in) {
            fs::copy_file(TW_FAKE_WEBVIEW2_LOADER_PATH, dir_ / "WebView2Loader.dll");
        } else if (loader == Loader::microsoft) {
            // The one the build puts beside the program.
            fs::copy_file(fs::path(TW_EXE_PATH).parent_path() / "WebView2Loader.dll",
                          dir_ / "WebView2Loader.dll");
        }
        log_ = dir_ / "webview.log";
        std::string script;
        for (const auto& a : actions) script += a + "\n";
        tw::test::write_file(dir_ / "actions.txt", script);
        env.emplace_back("TW_FAKE_WV2_LOG", tw::path_to_utf8(log_));
        env.emplace_back("TW_FAKE_WV2_ACTIONS", tw::path_to_utf8(dir_ / "actions.txt"));
        child_ = std::make_unique<Child>(exe_, args, env);
    }

    ~App() {
        if (child_) child_->kill();
    }

    DWORD pid() const { return child_->pid(); }
    Child& child() { return *child_; }
    const fs::path& exe() const { return exe_; }
    const fs::path& log_path() const { return log_; }

    std::vector<std::string> log() const { return split_lines(tw::test::read_file(log_)); }

    // The first log line that starts with prefix, once it is there.
    std::optional<std::string> line(std::string_view prefix,
                                    std::chrono::milliseconds limit = 20s) {
        std::optional<std::string> found;
        eventually(
            [&] {
                for (const auto& l : log()) {
                    if (l.rfind(prefix, 0) == 0) {
                        found = l;
                        return true;
                    }
                }
                return false;
            },
            limit);
        return found;
    }

    bool page_done() { return line("done").has_value(); }

    HWND main_window() {
        HWND found = nullptr;
        eventually([&] {
            auto all = windows_of(pid(), L"TarnWick.Main");
            found = all.empty() ? nullptr : all.front();
            return found != nullptr;
        });
        return found;
    }

  private:
    TempDir dir_;
    fs::path exe_;
    fs::path log_;
    std::unique_ptr<Child> child_;
};

// ---- the page through the stand-in browser -------------------------------

struct Response {
    std::string url;
    int status = 0;
    unsigned long long bytes = 0;
    std::string hash;
    std::string headers;
};

std::optional<Response> response_for(App& app, const std::string& url) {
    const std::string prefix = "response " + url + " ";
    std::optional<std::string> l = app.line(prefix);
    if (!l) return std::nullopt;
    std::istringstream in(l->substr(prefix.size()));
    Response r;
    r.url = url;
    in >> r.status >> r.bytes >> r.hash;
    std::getline(in, r.headers);
    return r;
}

std::string public_file(const char* name) {
    return tw::test::read_file(fs::path(TW_PUBLIC_DIR) / name);
}

TEST(Win32Shell, ServesTheEmbeddedPageWithItsTypes) {
    App app({"request https://app.localhost/app.js", "request https://app.localhost/style.css",
             "request https://app.localhost/", "request https://app.localhost/nothing.js",
             "request https://app.localhost/%2e%2e/index.html",
             "request https://example.com/index.html"});
    ASSERT_TRUE(app.page_done()) << tw::test::read_file(app.log_path());
    EXPECT_TRUE(app.line("navigate https://app.localhost/index.html"));
    EXPECT_TRUE(app.line("navstart https://app.localhost/index.html allowed"));
    struct Case {
        std::string url;
        const char* file;  // nullptr: refused
        const char* type;
    };
    const Case cases[] = {
        {"https://app.localhost/index.html", "index.html", "text/html; charset=utf-8"},
        {"https://app.localhost/app.js", "app.js", "text/javascript; charset=utf-8"},
        {"https://app.localhost/style.css", "style.css", "text/css; charset=utf-8"},
        {"https://app.localhost/", "index.html", "text/html; charset=utf-8"},
        {"https://app.localhost/nothing.js", nullptr, nullptr},
        {"https://app.localhost/%2e%2e/index.html", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::optional<Response> r = response_for(app, c.url);
        ASSERT_TRUE(r);
        if (c.file == nullptr) {
            EXPECT_EQ(r->status, 404);
            continue;
        }
        const std::string body = public_file(c.file);
        ASSERT_FALSE(body.empty());
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->bytes, body.size());
        EXPECT_EQ(r->hash, hex64(fnv1a(body)));
        EXPECT_NE(r->headers.find(std::string("Content-Type: ") + c.type + "|"), std::string::npos)
            << r->headers;
    }
    // Only the two origins are intercepted.
    EXPECT_TRUE(app.line("unfiltered https://example.com/index.html"));
}

TEST(Win32Shell, SetsUpTheBrowser) {
    App app;
    ASSERT_TRUE(app.page_done()) << tw::test::read_file(app.log_path());
    const std::vector<std::string> log = app.log();
    auto has = [&](const std::string& l) {
        return std::find(log.begin(), log.end(), l) != log.end();
    };
    // A release build: no context menu, DevTools, status bar or browser keys.
    for (const char* l : {"setting context-menus 0", "setting dev-tools 0", "setting status-bar 0",
                          "setting browser-accelerator-keys 0", "filter https://app.localhost/* 0",
                          "filter https://asset.localhost/* 0", "visible 1"}) {
        EXPECT_TRUE(has(l)) << l << "\n" << tw::test::read_file(app.log_path());
    }
    // The browser's profile belongs to this machine: under the local
    // application data, never beside the program nor in the roaming folder.
    std::optional<std::string> env = app.line("env ");
    ASSERT_TRUE(env);
    EXPECT_EQ(env->substr(4),
              tw::path_to_utf8(known_folder(FOLDERID_LocalAppData) / "Tarn Wick" / "WebView2"));
    EXPECT_EQ(env->find(tw::path_to_utf8(known_folder(FOLDERID_RoamingAppData))), std::string::npos)
        << *env;
    EXPECT_EQ(env->find(tw::path_to_utf8(app.exe().parent_path())), std::string::npos) << *env;
    // The browser speaks the page's language, and is told which runtime the
    // program was built for.
    std::optional<std::string> options = app.line("options ");
    ASSERT_TRUE(options);
    EXPECT_EQ(options->rfind("options language=zh-CN target=", 0), 0u) << *options;
    EXPECT_GT(options->size(), std::string("options language=zh-CN target=1").size()) << *options;
    // The bridge script is installed before the page is loaded.
    std::optional<std::string> script = app.line("script ");
    ASSERT_TRUE(script);
    const std::string text = tw::test::read_file(tw::path_from_utf8(script->substr(7)));
    EXPECT_NE(text.find("window.chrome.webview"), std::string::npos);
    EXPECT_NE(text.find("postMessage"), std::string::npos);
    EXPECT_NE(text.find("convertFileSrc"), std::string::npos);
    const auto at = [&](std::string_view prefix) {
        for (size_t i = 0; i < log.size(); ++i) {
            if (log[i].rfind(prefix, 0) == 0) return i;
        }
        return log.size();
    };
    EXPECT_LT(at("script "), at("navigate "));
    // The view fills the client area of the 1120 x 760 window (96 DPI).
    EXPECT_TRUE(has("bounds 1120 760"));
}

TEST(Win32Shell, BridgeAnswersThePageOnly) {
    const std::string page = "https://app.localhost/index.html";
    App app({
        "message " + page + R"( {"id":1,"cmd":"get_status","args":"{}"})",
        "message " + page + R"( {"id":2,"cmd":"Get_Status","args":"{}"})",
        "message " + page + R"( {"id":3,"cmd":"toggle_favorite","args":"{\"appid\":\"x\"}"})",
        "message " + page + R"( {"id":4,"cmd":"get_status"})",
        "message https://example.com/ " + std::string(R"({"id":5,"cmd":"get_status","args":"{}"})"),
        "message " + page + R"( {"id":6,"cmd":"save_selection","args":"{\"appids\":[1,-2]}"})",
    });
    ASSERT_TRUE(app.page_done()) << tw::test::read_file(app.log_path());
    std::vector<std::string> replies;
    for (const auto& l : app.log()) {
        if (l.rfind("post-string ", 0) == 0) replies.push_back(l.substr(12));
        EXPECT_NE(l.rfind("post-json ", 0), 0u) << l;
    }
    ASSERT_EQ(replies.size(), 5u) << tw::test::read_file(app.log_path());
    EXPECT_EQ(replies[0].rfind(R"({"id":1,"ok":true,"value":{"logged_in":)", 0), 0u) << replies[0];
    EXPECT_NE(replies[0].find("\"heartbeatCount\":"), std::string::npos);
    EXPECT_EQ(replies[1], R"({"id":2,"ok":false,"error":"unknown command `Get_Status`"})");
    EXPECT_EQ(
        replies[2].rfind(
            R"({"id":3,"ok":false,"error":"invalid args `appid` for command `toggle_favorite`)", 0),
        0u)
        << replies[2];
    EXPECT_EQ(replies[3], R"({"id":4,"ok":false,"error":"invoke: malformed call"})");
    // Message 5 came from another origin: no answer at all.
    EXPECT_EQ(
        replies[4].rfind(
            R"({"id":6,"ok":false,"error":"invalid args `appids` for command `save_selection`)", 0),
        0u)
        << replies[4];
}

TEST(Win32Shell, ServesCoversInsideTheSteamFolderOnly) {
    TempDir steam;
    TempDir outside;
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR cover", 24);
    const fs::path cover = steam / "appcache/librarycache/480_header.jpg";
    tw::test::write_file(cover, png);
    tw::test::write_file(outside / "secret.png", png);
    tw::test::write_file(steam / "notes.bin", "plain text");
    tw::test::SteamFolderFixture recorded(tw::path_to_utf8(steam.path()));
    const std::string origin = "https://asset.localhost/";
    const std::string inside = tw::path_to_utf8(cover.lexically_normal().make_preferred());
    std::string forward = inside;
    std::replace(forward.begin(), forward.end(), '\\', '/');
    std::string lower_drive = inside;
    lower_drive[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower_drive[0])));
    const std::string escape_out = tw::path_to_utf8((steam / "..").make_preferred()) + "\\" +
                                   tw::path_to_utf8(outside.path().filename()) + "\\secret.png";
    struct Case {
        std::string url;
        int status;
        const char* type;
    };
    const std::vector<Case> cases = {
        {origin + percent_encode(inside), 200, "image/png"},
        {origin + percent_encode(forward), 200, "image/png"},
        {origin + percent_encode(lower_drive), 200, "image/png"},
        {origin + percent_encode(tw::path_to_utf8(steam / "notes.bin")), 200,
         "application/octet-stream"},
        {origin + percent_encode(tw::path_to_utf8(outside / "secret.png")), 404, nullptr},
        {origin + percent_encode(escape_out), 404, nullptr},
        {origin + percent_encode(tw::path_to_utf8(steam.path())), 404, nullptr},
        {origin + percent_encode(tw::path_to_utf8(steam / "missing.png")), 404, nullptr},
        {origin + "C%3A%5Czz%", 404, nullptr},
        {origin + "appcache%5Clibrarycache%5C480_header.jpg", 404, nullptr},
    };
    std::vector<std::string> actions;
    for (const Case& c : cases) actions.push_back("request " + c.url);
    App app(actions);
    ASSERT_TRUE(app.page_done()) << tw::test::read_file(app.log_path());
    std::string refusal;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::optional<Response> r = response_for(app, c.url);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        if (c.type != nullptr) {
            EXPECT_NE(r->headers.find(std::string("Content-Type: ") + c.type + "|"),
                      std::string::npos)
                << r->headers;
        } else {
            // Every refusal is the same, whatever the reason.
            const std::string same = std::to_string(r->bytes) + r->hash + r->headers;
            if (refusal.empty()) refusal = same;
            EXPECT_EQ(same, refusal);
        }
    }
    std::optional<Response> first = response_for(app, cases[0].url);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bytes, png.size());
    EXPECT_EQ(first->hash, hex64(fnv1a(png)));
}

TEST(Win32Shell, KeepsTheViewOnThePage) {
    App app({"navigate https://example.com/", "navigate file:///C:/windows/win.ini",
             "navigate https://asset.localhost/C%3A%5Cwindows%5Cwin.ini",
             "navigate https://app.localhost/index.html",
             "newwindow https://app.localhost/index.html", "newwindow https://example.com/"});
    ASSERT_TRUE(app.page_done()) << tw::test::read_file(app.log_path());
    for (const char* l : {"navstart https://example.com/ cancelled",
                          "navstart file:///C:/windows/win.ini cancelled",
                          "navstart https://asset.localhost/C%3A%5Cwindows%5Cwin.ini cancelled",
                          "newwindow https://app.localhost/index.html handled",
                          "newwindow https://example.com/ handled"}) {
        EXPECT_TRUE(app.line(l, 1s)) << l;
    }
    int allowed = 0;
    for (const auto& l : app.log())
        allowed += l == "navstart https://app.localhost/index.html allowed";
    EXPECT_EQ(allowed, 2);  // the first load and the explicit one
}

// ---- window, tray and instances through Win32 ----------------------------

bool visible(HWND hwnd) {
    return IsWindowVisible(hwnd) != FALSE;
}

// Whether the notification area holds an icon of this window with this id
// (a modification that changes nothing succeeds only for an existing icon).
bool tray_icon_exists(HWND hwnd, UINT id) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = hwnd;
    nid.uID = id;
    return Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
}

TEST(Win32Shell, WindowOpensCentredAtItsSizeAndKeepsItsMinimum) {
    App app;
    HWND w = app.main_window();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(eventually([&] { return visible(w); }));
    EXPECT_EQ(narrow(window_text(w)), kTitle);
    RECT client{};
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 1120);
    EXPECT_EQ(client.bottom, 760);
    RECT outer{};
    GetWindowRect(w, &outer);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &mi);
    EXPECT_NEAR((outer.left + outer.right) / 2, (mi.rcWork.left + mi.rcWork.right) / 2, 1);
    EXPECT_NEAR((outer.top + outer.bottom) / 2, (mi.rcWork.top + mi.rcWork.bottom) / 2, 1);
    // Asking for less than the minimum gives the minimum.
    SetWindowPos(w, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(eventually([&] {
        GetClientRect(w, &client);
        return client.right != 1120;
    }));
    EXPECT_EQ(client.right, 900);
    EXPECT_EQ(client.bottom, 600);
}

// The icon (also the window's and the tray's), the version information and
// the manifest that makes the window per-monitor DPI aware.
TEST(Win32Shell, ExecutableCarriesIconVersionAndManifest) {
    const std::wstring exe = fs::path(TW_EXE_PATH).wstring();
    HMODULE m = LoadLibraryExW(exe.c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(m, nullptr);
    for (int size : {16, 32, 256}) {
        HANDLE icon = LoadImageW(m, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0);
        EXPECT_NE(icon, nullptr) << size;
        if (icon != nullptr) DestroyIcon(static_cast<HICON>(icon));
    }
    HRSRC res = FindResourceW(m, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_NE(res, nullptr);
    const std::string manifest(static_cast<const char*>(LockResource(LoadResource(m, res))),
                               SizeofResource(m, res));
    EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
    FreeLibrary(m);

    DWORD ignored = 0;
    std::vector<unsigned char> info(GetFileVersionInfoSizeW(exe.c_str(), &ignored));
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
    for (auto [key, want] :
         {std::pair{L"ProductName", "Tarn Wick"}, {L"ProductVersion", "1.0.0"}}) {
        wchar_t* value = nullptr;
        UINT len = 0;
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
        ASSERT_TRUE(
            VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &len));
        EXPECT_EQ(narrow(value), want);
    }
}

TEST(Win32Shell, CloseHidesAndTheTrayBringsTheWindowBack) {
    App app;
    HWND w = app.main_window();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(app.page_done());
    ASSERT_TRUE(visible(w));
    EXPECT_TRUE(tray_icon_exists(w, 1));
    EXPECT_FALSE(tray_icon_exists(w, 2));
    PostMessageW(w, WM_CLOSE, 0, 0);
    ASSERT_TRUE(eventually([&] { return !visible(w); }));
    EXPECT_FALSE(app.child().wait_for(300ms)) << "closing the window ended the program";
    EXPECT_TRUE(tray_icon_exists(w, 1));

    // A double click is not a click.
    PostMessageW(w, kMsgTray, 0, MAKELPARAM(WM_LBUTTONDBLCLK, 1));
    EXPECT_FALSE(eventually([&] { return visible(w); }, 500ms));
    // A click shows it: the release of the left button, then (version 4)
    // NIN_SELECT, as the notification area sends them.
    PostMessageW(w, kMsgTray, 0, MAKELPARAM(WM_LBUTTONUP, 1));
    PostMessageW(w, kMsgTray, 0, MAKELPARAM(NIN_SELECT, 1));
    EXPECT_TRUE(eventually([&] { return visible(w); }, 5s));

    // "打开控制台" from the menu shows it too; "退出" ends the program with 0.
    PostMessageW(w, WM_CLOSE, 0, 0);
    ASSERT_TRUE(eventually([&] { return !visible(w); }));
    PostMessageW(w, WM_COMMAND, kMenuShow, 0);
    EXPECT_TRUE(eventually([&] { return visible(w); }, 5s));
    PostMessageW(w, WM_COMMAND, kMenuQuit, 0);
    EXPECT_EQ(app.child().wait_for(10s), std::optional<int>(0));
}

// The main window once the page has loaded, closed (hidden); null when any
// of this did not happen.
HWND hidden_main_window(App& app) {
    HWND w = app.main_window();
    if (w == nullptr || !app.page_done()) return nullptr;
    PostMessageW(w, WM_CLOSE, 0, 0);
    return eventually([&] { return !visible(w); }) ? w : nullptr;
}

// Setup finds the running copy by its window class and asks it to quit:
// it ends as through "退出", with exit code 0 and no icon left behind.
TEST(Win32Shell, SetupsQuitRequestEndsTheProgramLikeTheTraysQuit) {
    App app;
    HWND w = hidden_main_window(app);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(tray_icon_exists(w, 1));
    EXPECT_EQ(FindWindowW(L"TarnWick.Main", nullptr), w);
    PostMessageW(w, RegisterWindowMessageW(L"TarnWick.QuitRequest"), 0, 0);
    EXPECT_EQ(app.child().wait_for(10s), std::optional<int>(0));
    EXPECT_FALSE(tray_icon_exists(w, 1));
}

TEST(Win32Shell, RightClickOpensTheMenuWithoutShowingTheWindow) {
    App app;
    HWND w = hidden_main_window(app);
    ASSERT_NE(w, nullptr);
    PostMessageW(w, kMsgTray, 0, MAKELPARAM(WM_CONTEXTMENU, 1));
    PostMessageW(w, kMsgTray, 0, MAKELPARAM(WM_RBUTTONUP, 1));
    HWND menu = nullptr;
    ASSERT_TRUE(eventually(
        [&] {
            auto menus = windows_of(app.pid(), L"#32768");
            for (HWND m : menus) {
                if (visible(m)) menu = m;
            }
            return menu != nullptr;
        },
        5s));
    EXPECT_FALSE(visible(w));
    PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(eventually([&] { return !visible(menu) || !IsWindow(menu); }, 5s));
    EXPECT_FALSE(visible(w));
}

// Started into the tray: the window exists and its page loads, but it is
// never shown until "打开控制台".
TEST(Win32Shell, StartHiddenShowsNoWindow) {
    App app({}, Loader::stand_in, {}, {"--hidden"});
    HWND w = app.main_window();
    ASSERT_NE(w, nullptr);
    bool shown = false;
    const bool loaded = eventually([&] {
        shown = shown || visible(w);
        return app.line("done", 0ms).has_value();
    });
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(eventually([&] { return visible(w); }, 1s));
    EXPECT_FALSE(shown);
    EXPECT_TRUE(tray_icon_exists(w, 1));
    PostMessageW(w, WM_COMMAND, kMenuShow, 0);
    EXPECT_TRUE(eventually([&] { return visible(w); }, 5s));
}

TEST(Win32Shell, SecondStartShowsTheFirstWindowAndEnds) {
    App first;
    HWND w = hidden_main_window(first);
    ASSERT_NE(w, nullptr);
    Child second(first.exe(), {});
    EXPECT_EQ(second.wait_for(20s), std::optional<int>(0));
    EXPECT_TRUE(eventually([&] { return visible(w); }, 5s));
    EXPECT_TRUE(windows_of(second.pid(), L"TarnWick.Main").empty());
    EXPECT_FALSE(first.child().wait_for(100ms));
}

// The message box of a start without WebView2: its text, pressed as a user
// would, then exit code 1 with no main window and no tray.
void expect_message_box(App& app, const std::vector<std::string>& texts) {
    std::string all;
    HWND button = nullptr;
    // The box and then its text and button appear.
    ASSERT_TRUE(eventually([&] {
        all.clear();
        button = nullptr;
        for (HWND box : windows_of(app.pid(), L"#32770")) {
            for (HWND c = GetWindow(box, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
                all += narrow(window_text(c)) + "\n";
                if (class_name(c) == L"Button") button = c;
            }
        }
        return button != nullptr && all.find("WebView2") != std::string::npos;
    })) << all;
    for (const auto& t : texts) EXPECT_NE(all.find(t), std::string::npos) << t << "\n" << all;
    EXPECT_TRUE(windows_of(app.pid(), L"TarnWick.Main").empty());
    PostMessageW(button, BM_CLICK, 0, 0);
    EXPECT_EQ(app.child().wait_for(10s), std::optional<int>(1));
}

TEST(Win32Shell, WithoutTheLoaderAMessageBoxEndsTheStart) {
    App app({}, Loader::none);
    expect_message_box(
        app, {"WebView2Loader.dll", "https://developer.microsoft.com/microsoft-edge/webview2/"});
}

TEST(Win32Shell, WithoutTheRuntimeAMessageBoxEndsTheStart) {
    App app({}, Loader::stand_in, {{"TW_FAKE_WV2_NO_RUNTIME", "1"}});
    expect_message_box(app, {"需要 Microsoft Edge WebView2 运行时",
                             "https://developer.microsoft.com/microsoft-edge/webview2/"});
    EXPECT_FALSE(app.line("env ", 100ms)) << "the environment was created anyway";
}

// Microsoft's own loader on a machine without the runtime (wine has none):
// the same message box, so the real loader's answer is read correctly.
TEST(Win32Shell, MicrosoftsLoaderWithoutTheRuntimeGivesTheSameMessageBox) {
    App app({}, Loader::microsoft);
    expect_message_box(app, {"需要 Microsoft Edge WebView2 运行时",
                             "https://developer.microsoft.com/microsoft-edge/webview2/"});
}

// Enter on the focused icon and a click on its balloon show the window as
// a click does; hovering does not.
TEST(Win32Shell, KeyboardAndBalloonOnTheTrayShowTheWindow) {
    App app;
    HWND w = hidden_main_window(app);
    ASSERT_NE(w, nullptr);
    PostMessageW(w, kMsgTray, 0, MAKELPARAM(WM_MOUSEMOVE, 1));
    EXPECT_FALSE(eventually([&] { return visible(w); }, 500ms));
    for (UINT event : {UINT(NIN_KEYSELECT), UINT(NIN_BALLOONUSERCLICK)}) {
        SCOPED_TRACE(event);
        PostMessageW(w, WM_CLOSE, 0, 0);
        ASSERT_TRUE(eventually([&] { return !visible(w); }));
        PostMessageW(w, kMsgTray, 0, MAKELPARAM(event, 1));
        EXPECT_TRUE(eventually([&] { return visible(w); }, 5s));
    }
}

// The menu opens where the notification area says (version 4 gives the
// icon's anchor with the message), not where the mouse happens to be.
TEST(Win32Shell, TrayMenuOpensAtTheAnchor) {
    App app;
    HWND w = hidden_main_window(app);
    ASSERT_NE(w, nullptr);
    SetCursorPos(20, 20);
    PostMessageW(w, kMsgTray, MAKEWPARAM(700, 500), MAKELPARAM(WM_CONTEXTMENU, 1));
    HWND menu = nullptr;
    ASSERT_TRUE(eventually(
        [&] {
            for (HWND m : windows_of(app.pid(), L"#32768")) {
                if (visible(m)) menu = m;
            }
            return menu != nullptr;
        },
        5s));
    RECT r{};
    GetWindowRect(menu, &r);
    EXPECT_EQ(r.left, 700);
    EXPECT_EQ(r.bottom, 500);
    PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(eventually([&] { return !visible(menu) || !IsWindow(menu); }, 5s));
}

// Explorer restarted: its notification area forgot the icon, and
// TaskbarCreated brings it back.
TEST(Win32Shell, TrayIconComesBackOnTaskbarCreated) {
    App app;
    HWND w = hidden_main_window(app);
    ASSERT_NE(w, nullptr);
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = w;
    nid.uID = 1;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));
    ASSERT_FALSE(tray_icon_exists(w, 1));
    PostMessageW(w, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(eventually([&] { return tray_icon_exists(w, 1); }, 5s));
    // And the tray works as before: a click shows the window.
    PostMessageW(w, kMsgTray, 0, MAKELPARAM(NIN_KEYSELECT, 1));
    EXPECT_TRUE(eventually([&] { return visible(w); }, 5s));
}

std::vector<std::string> lines_starting(App& app, std::string_view prefix) {
    std::vector<std::string> out;
    for (const auto& l : app.log()) {
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
}

// A page nobody sees is not rendered: the view is told whenever the window
// is hidden, minimised, shown or restored, and when it moves (for popups).
TEST(Win32Shell, ViewFollowsTheWindowsVisibilityAndPosition) {
    App app;
    HWND w = app.main_window();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(app.page_done());
    using Lines = std::vector<std::string>;
    auto visibility = [&] { return lines_starting(app, "visible "); };
    EXPECT_EQ(visibility(), Lines({"visible 1"}));
    PostMessageW(w, WM_CLOSE, 0, 0);
    EXPECT_TRUE(eventually([&] {
        return visibility() == Lines({"visible 1", "visible 0"});
    })) << tw::test::read_file(app.log_path());
    PostMessageW(w, WM_COMMAND, kMenuShow, 0);
    EXPECT_TRUE(eventually([&] {
        return visibility() == Lines({"visible 1", "visible 0", "visible 1"});
    }));
    ShowWindow(w, SW_MINIMIZE);
    EXPECT_TRUE(eventually([&] { return visibility().size() == 4; }));
    ShowWindow(w, SW_RESTORE);
    EXPECT_TRUE(eventually([&] { return visibility().size() == 5; }));
    EXPECT_EQ(visibility(),
              Lines({"visible 1", "visible 0", "visible 1", "visible 0", "visible 1"}));

    const size_t moves = lines_starting(app, "moved").size();
    RECT r{};
    GetWindowRect(w, &r);
    SetWindowPos(w, nullptr, r.left + 40, r.top + 30, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(eventually([&] { return lines_starting(app, "moved").size() > moves; }, 5s));
}

TEST(Win32Shell, StartedHiddenTheViewIsNotRendered) {
    App app({}, Loader::stand_in, {}, {"--hidden"});
    HWND w = app.main_window();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(app.page_done());
    EXPECT_EQ(lines_starting(app, "visible "), std::vector<std::string>({"visible 0"}));
    PostMessageW(w, WM_COMMAND, kMenuShow, 0);
    EXPECT_TRUE(eventually([&] { return lines_starting(app, "visible ").size() == 2; }, 5s));
    EXPECT_EQ(lines_starting(app, "visible ").back(), "visible 1");
}

// The validator the program gives a file (its modification time and size).
std::string entity_tag(const fs::path& file) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(file.wstring().c_str(), GetFileExInfoStandard, &data)) return {};
    const unsigned long long modified =
        (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
        data.ftLastWriteTime.dwLowDateTime;
    const unsigned long long size =
        (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    char tag[48];
    std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", modified, size);
    return tag;
}

// Covers are read off the main thread (the request is deferred, answered
// later) and may be kept by the browser: each carries its validator, and a
// request that names the current one gets 304 without a body.
TEST(Win32Shell, CoversAreDeferredAndRevalidated) {
    TempDir steam;
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR cover", 24);
    const fs::path cover = steam / "appcache/librarycache/480_header.jpg";
    tw::test::write_file(cover, png);
    tw::test::SteamFolderFixture recorded(tw::path_to_utf8(steam.path()));
    const std::string tag = entity_tag(cover);
    ASSERT_FALSE(tag.empty());
    const std::string inside = tw::path_to_utf8(cover.lexically_normal().make_preferred());
    std::string forward = inside;
    std::replace(forward.begin(), forward.end(), '\\', '/');
    const std::string origin = "https://asset.localhost/";
    const std::string plain = origin + percent_encode(inside);
    const std::string current = origin + percent_encode(forward);
    std::string lower_drive = inside;
    lower_drive[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower_drive[0])));
    const std::string stale = origin + percent_encode(lower_drive);
    const std::string outside = origin + percent_encode(tw::path_to_utf8(steam / ".." / "x.png"));
    App app({"request " + plain, "request " + current + " " + tag, "request " + stale + " \"1-18\"",
             "request " + outside + " " + tag});
    ASSERT_TRUE(app.page_done()) << tw::test::read_file(app.log_path());
    struct Case {
        std::string url;
        int status;
        unsigned long long bytes;
    };
    for (const Case& c : {Case{plain, 200, png.size()}, Case{current, 304, 0},
                          Case{stale, 200, png.size()}, Case{outside, 404, 0}}) {
        SCOPED_TRACE(c.url);
        EXPECT_TRUE(app.line("deferred " + c.url, 1s)) << "answered on the main thread";
        std::optional<Response> r = response_for(app, c.url);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        if (c.status == 404) continue;
        EXPECT_EQ(r->bytes, c.bytes);
        EXPECT_NE(r->headers.find("Cache-Control: no-cache|"), std::string::npos) << r->headers;
        EXPECT_NE(r->headers.find("ETag: " + tag + "|"), std::string::npos) << r->headers;
    }
    for (const auto& l : app.log()) EXPECT_NE(l, "deferral completed twice");
}

// ---- failures ------------------------------------------------------------

// The text of the process's message box and its button, once it is there.
struct Box {
    std::string text;
    HWND button = nullptr;
};
std::optional<Box> message_box(App& app, std::chrono::milliseconds limit = 20s) {
    Box found;
    const bool there = eventually(
        [&] {
            found = Box{};
            for (HWND box : windows_of(app.pid(), L"#32770")) {
                for (HWND c = GetWindow(box, GW_CHILD); c != nullptr;
                     c = GetWindow(c, GW_HWNDNEXT)) {
                    found.text += narrow(window_text(c)) + "\n";
                    if (class_name(c) == L"Button") found.button = c;
                }
            }
            return found.button != nullptr && found.text.find("Tarn Wick") != std::string::npos;
        },
        limit);
    if (!there) return std::nullopt;
    return found;
}

std::string debug_log() {
    return tw::test::read_file(known_folder(FOLDERID_RoamingAppData) / "Tarn Wick" / "debug.log");
}

// Whatever step of the start fails, the user sees a box that names it with
// the error, no dead tray icon stays, the log keeps the reason, and the
// program ends with 1.
TEST(Win32Shell, EveryFailedStartStepShowsABoxAndEndsWithOne) {
    struct Case {
        const char* step;
        const char* hresult;
        const char* shown;   // in the box
        const char* logged;  // in debug.log
    };
    const Case cases[] = {
        {"create-environment", "80070005", "创建 WebView2 环境",
         "cannot create the WebView2 environment: 0x80070005"},
        {"environment", "8007000E", "创建 WebView2 环境",
         "cannot create the WebView2 environment: 0x8007000E"},
        {"create-controller", "80004005", "创建 WebView2 视图",
         "cannot create the WebView2 view: 0x80004005"},
        {"controller", "80070057", "创建 WebView2 视图",
         "cannot create the WebView2 view: 0x80070057"},
        {"script", "80004004", "安装页面的桥接脚本",
         "cannot install the page's bridge: 0x80004004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        App app({}, Loader::stand_in,
                {{"TW_FAKE_WV2_FAIL", std::string(c.step) + " " + c.hresult}});
        std::optional<Box> box = message_box(app);
        ASSERT_TRUE(box);
        EXPECT_NE(box->text.find(c.shown), std::string::npos) << box->text;
        EXPECT_NE(box->text.find(std::string("0x") + c.hresult), std::string::npos) << box->text;
        // No icon of a program that is ending, nor its window.
        for (HWND w : windows_of(app.pid(), L"TarnWick.Main")) {
            EXPECT_FALSE(tray_icon_exists(w, 1));
            EXPECT_FALSE(visible(w));
        }
        PostMessageW(box->button, BM_CLICK, 0, 0);
        EXPECT_EQ(app.child().wait_for(10s), std::optional<int>(1));
        EXPECT_NE(debug_log().find(c.logged), std::string::npos) << debug_log();
    }
}

// A crashed renderer gets the page again; a crashed browser a new browser
// in the same window, and the program goes on answering the page.
TEST(Win32Shell, RecoversFromACrashedRendererAndBrowser) {
    const std::string page = "https://app.localhost/index.html";
    App app({"process-failed render", "wait-load", "process-failed browser", "wait-load",
             "message " + page + R"( {"id":7,"cmd":"get_status","args":"{}"})"});
    HWND w = app.main_window();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(app.page_done()) << tw::test::read_file(app.log_path());
    EXPECT_TRUE(app.line("reload", 0ms));
    EXPECT_TRUE(app.line("close", 0ms));
    EXPECT_EQ(lines_starting(app, "env ").size(), 2u) << tw::test::read_file(app.log_path());
    EXPECT_EQ(lines_starting(app, "controller window").size(), 2u);
    EXPECT_EQ(lines_starting(app, "script ").size(), 2u) << "the bridge again";
    EXPECT_EQ(lines_starting(app, "loaded").size(), 3u);
    EXPECT_TRUE(app.line(R"(post-string {"id":7,"ok":true)", 5s))
        << tw::test::read_file(app.log_path());
    // The same window, still shown, with its tray icon; still running.
    EXPECT_EQ(app.main_window(), w);
    EXPECT_TRUE(visible(w));
    EXPECT_TRUE(tray_icon_exists(w, 1));
    EXPECT_FALSE(app.child().wait_for(100ms));
}

// A browser that keeps crashing is given up after three recoveries within
// a minute: the failure box, and the end.
TEST(Win32Shell, AFourthCrashWithinAMinuteEndsTheProgram) {
    App app({"process-failed render", "wait-load", "process-failed browser", "wait-load",
             "process-failed render", "wait-load", "process-failed render"});
    HWND w = app.main_window();
    ASSERT_NE(w, nullptr);
    std::optional<Box> box = message_box(app);
    ASSERT_TRUE(box) << tw::test::read_file(app.log_path());
    EXPECT_NE(box->text.find("恢复崩溃的浏览器"), std::string::npos) << box->text;
    EXPECT_EQ(lines_starting(app, "reload").size(), 2u);
    EXPECT_FALSE(tray_icon_exists(w, 1));
    PostMessageW(box->button, BM_CLICK, 0, 0);
    EXPECT_EQ(app.child().wait_for(10s), std::optional<int>(1));
    EXPECT_NE(debug_log().find("the browser failed more than 3 times within a minute"),
              std::string::npos);
}

}  // namespace

// ---- the subcommands' channel to the running copy ------------------------

struct CliRun {
    std::optional<int> code;
    std::string out, err;
};

CliRun run_cli(const fs::path& exe, const std::vector<std::string>& args) {
    Child c(exe, args);
    CliRun r;
    r.code = c.wait_for(30s);
    r.out = c.stdout_text();
    r.err = c.stderr_text();
    return r;
}

// The pipe's name as the program makes it: the application id, this
// session and this user's SID.
std::wstring channel_pipe() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    LPWSTR sid = nullptr;
    ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid);
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    std::wstring name = L"\\\\.\\pipe\\com.tarnwick.app." + std::to_wstring(session) + L"." + sid;
    LocalFree(sid);
    return name;
}

// Sends bytes over the pipe as one connection; what came back.
std::string over_the_pipe(const std::string& bytes) {
    HANDLE pipe = CreateFileW(channel_pipe().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return "<no pipe>";
    DWORD n = 0;
    WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    std::string answer;
    char buffer[4096];
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) answer.append(buffer, n);
    CloseHandle(pipe);
    return answer;
}

TEST(Win32Shell, SubcommandsReachTheRunningCopyOverItsPipe) {
    App first({}, Loader::stand_in, {}, {"--hidden"});
    // Once started up, the copy answers (no client runs under wine).
    CliRun status;
    ASSERT_TRUE(eventually(
        [&] {
            status = run_cli(first.exe(), {"status"});
            return status.code == std::optional<int>(0);
        },
        60s))
        << status.err;
    EXPECT_EQ(status.out, "Steam 客户端: 未运行\n挂机: 未开始\n");
    EXPECT_EQ(status.err, "");

    const CliRun json = run_cli(first.exe(), {"status", "--json"});
    EXPECT_EQ(json.code, std::optional<int>(0));
    EXPECT_EQ(json.out, R"({"elapsedSeconds":0,"games":[],"idling":false,"steamRunning":false})"
                        "\n");

    const CliRun idle = run_cli(first.exe(), {"idle", "480"});
    EXPECT_EQ(idle.code, std::optional<int>(3));
    EXPECT_EQ(idle.err, "tarn-wick: Steam 客户端未运行，请先打开并登录 Steam\n");

    const CliRun stop = run_cli(first.exe(), {"stop", "480"});
    EXPECT_EQ(stop.code, std::optional<int>(0));
    EXPECT_EQ(stop.out, "当前没有在挂机的游戏\n");

    // Straight onto the pipe: a malformed request gets exit code 2 and the
    // reason; one past 64 KiB gets no answer at all; the copy serves on.
    const std::string bad = over_the_pipe("{\"command\":\"list\"}\n");
    EXPECT_NE(bad.find("\"code\":2"), std::string::npos) << bad;
    EXPECT_NE(bad.find("未知的请求"), std::string::npos) << bad;
    EXPECT_EQ(over_the_pipe(std::string(70 * 1024, 'a')), "");
    EXPECT_EQ(run_cli(first.exe(), {"status"}).code, std::optional<int>(0));
    EXPECT_FALSE(first.child().wait_for(100ms));
}
