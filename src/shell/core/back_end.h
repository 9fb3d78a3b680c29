// What tells the two window back ends apart, as plain data: where the page
// and the local files are served, how the page's script reaches the host, and
// which path syntax local files are named in. Each back end picks its entry
// once; everything else in the shell core takes it as a parameter, so both
// forms are built and tested on every platform.
#pragma once

#include <string>
#include <string_view>

namespace tw::shell::core {

// How the injected script posts a call to the host and gets its answer.
enum class Transport {
    // window.webkit.messageHandlers.invoke.postMessage({cmd, args}) returns a
    // promise that the host settles with the answer's JSON text or an error.
    webkit_message_handler,
    // window.chrome.webview.postMessage({id, cmd, args}); the host answers
    // with a web message (a string, see reply_envelope) carrying the same id.
    webview2_web_message,
};

// How local file paths are written.
enum class PathSyntax {
    posix,    // "/home/u/.steam/steam/x.jpg"
    windows,  // "C:\Steam\x.jpg", "\\?\C:\...", "\\server\share\...", either separator
};

struct BackEnd {
    std::string_view name;
    // Origins end with "/"; a URL belongs to one when it starts with it.
    std::string_view page_origin;   // the embedded page files
    std::string_view asset_origin;  // local files: <asset_origin><percent-encoded path>
    Transport transport;
    PathSyntax path_syntax;
};

// GTK + WebKitGTK: two custom URI schemes.
inline constexpr BackEnd kLinuxWebKit{"linux-webkit", "app://localhost/", "asset://localhost/",
                                      Transport::webkit_message_handler, PathSyntax::posix};

// Win32 + WebView2: https hosts answered through resource-request
// interception (works with every runtime version).
inline constexpr BackEnd kWindowsWebView2{"windows-webview2", "https://app.localhost/",
                                          "https://asset.localhost/",
                                          Transport::webview2_web_message, PathSyntax::windows};

// The address the main window loads.
inline std::string page_url(const BackEnd& back_end) {
    return std::string(back_end.page_origin) + "index.html";
}

// The scheme of an origin: "app" for "app://localhost/".
inline std::string origin_scheme(std::string_view origin) {
    return std::string(origin.substr(0, origin.find(':')));
}

// A resource-request filter for an origin: "https://app.localhost/*".
inline std::string origin_filter(std::string_view origin) {
    return std::string(origin) + "*";
}

}  // namespace tw::shell::core
