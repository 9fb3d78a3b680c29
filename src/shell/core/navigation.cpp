#include "shell/core/navigation.h"

namespace tw::shell::core {

namespace {

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

bool is_web_link(std::string_view url) {
    const size_t scheme = starts_with_nocase(url, "https://")  ? 8
                          : starts_with_nocase(url, "http://") ? 7
                                                               : 0;
    if (scheme == 0 || url.size() == scheme) return false;
    // The browser gets the URL as one argument: nothing that a launcher
    // could split or misread (the view hands over encoded URLs anyway).
    for (char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || c == '"') return false;
    }
    return true;
}

}  // namespace

Navigation decide_navigation(const BackEnd& back_end, const NavigationRequest& request) {
    const std::string_view url = request.url;
    if (url.starts_with(back_end.page_origin)) {
        return request.new_window ? Navigation::refuse : Navigation::allow;
    }
    // The shell's own hosts mean nothing to a browser.
    if (starts_with_nocase(url, back_end.page_origin) ||
        starts_with_nocase(url, back_end.asset_origin)) {
        return Navigation::refuse;
    }
    if (request.user_gesture && is_web_link(url)) return Navigation::open_in_browser;
    return Navigation::refuse;
}

}  // namespace tw::shell::core
