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

// The one web address that the page links to: a game's store page,
// "https://store.steampowered.com/app/<appid>/". Nothing else (no other
// path, query, user part or port) goes to the system browser.
bool is_store_page(std::string_view url) {
    constexpr std::string_view kPrefix = "https://store.steampowered.com/app/";
    if (!starts_with_nocase(url, kPrefix)) return false;
    url.remove_prefix(kPrefix.size());
    size_t digits = 0;
    while (digits < url.size() && url[digits] >= '0' && url[digits] <= '9') ++digits;
    if (digits == 0 || digits > 10) return false;
    url.remove_prefix(digits);
    return url.empty() || url == "/";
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
    if (request.user_gesture && is_store_page(url)) return Navigation::open_in_browser;
    return Navigation::refuse;
}

}  // namespace tw::shell::core
