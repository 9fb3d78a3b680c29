/*
 * Turns message ids into text in the current language. tr takes the UI language and hands over to
 * tr_in, which looks the id up in a table indexed by Msg and fills in the named values. The two
 * language settings are atomics, so threads may read them while another changes them.
 */
#include "messages.h"

namespace tw {

std::span<const MessageText> catalogue_zh_CN();
std::span<const MessageText> catalogue_en();

// Expands in the order of Msg, so an id's number is its index here. X(log_steam_found, "count")
// becomes {"log_steam_found", {"count"}}, with the unused argument names left empty.
const std::array<MessageInfo, kMessageCount> kMessageInfo = {{
#define TW_MESSAGE_INFO(id, ...) {#id, {__VA_ARGS__}},
    TW_MESSAGES(TW_MESSAGE_INFO)
#undef TW_MESSAGE_INFO
}};

namespace {

std::atomic<Language> g_ui_language{Language::zh_CN};
std::atomic<Language> g_system_language{Language::zh_CN};

// The texts of a language by id; an id its catalogue lacks is empty.
using Table = std::array<std::string_view, kMessageCount>;

// Catalogue lines may come in any order; of two with the same id the later wins. The table holds
// views, so the catalogue's text must outlive it.
Table table_of(std::span<const MessageText> lines) {
    Table table{};
    for (const MessageText& line : lines) {
        const auto i = static_cast<std::size_t>(line.id);
        if (i < kMessageCount) table[i] = line.text;
    }
    return table;
}

const Table& table(Language language) {
    // Both tables are built on the first call, once even if several threads arrive together.
    static const Table zh = table_of(catalogue_zh_CN());
    static const Table en = table_of(catalogue_en());
    return language == Language::en ? en : zh;
}

}  // namespace

std::span<const MessageText> catalogue(Language language) {
    return language == Language::en ? catalogue_en() : catalogue_zh_CN();
}

Language ui_language() {
    return g_ui_language.load();
}

void set_ui_language(Language language) {
    g_ui_language.store(language);
}

Language system_language() {
    return g_system_language.load();
}

void set_system_language(Language language) {
    g_system_language.store(language);
}

void apply_language_choice(LanguageChoice choice) {
    // Reads the system language now: a later set_system_language has no effect on the UI language
    // until this is called again.
    set_ui_language(resolve_language(choice, system_language()));
}

std::string tr_in(Language language, Msg id, std::initializer_list<MsgArg> args) {
    const auto index = static_cast<std::size_t>(id);
    if (index >= kMessageCount) return {};
    std::string_view text = table(language)[index];
    // A text missing from a catalogue (the catalogue test catches it) is
    // better read in the other language than not at all.
    if (text.empty()) text = table(Language::zh_CN)[index];
    std::string out;
    out.reserve(text.size() + 32);
    while (!text.empty()) {
        const auto open = text.find('{');
        out.append(text.substr(0, open));
        if (open == std::string_view::npos) break;
        text.remove_prefix(open);
        const auto close = text.find('}');
        const MsgArg* arg = nullptr;
        if (close != std::string_view::npos) {
            // For "{count} games", close is 6 and the name is the 5 characters from position 1. If
            // a name is passed twice, the last value wins.
            const std::string_view name = text.substr(1, close - 1);
            for (const MsgArg& a : args) {
                if (a.name == name) arg = &a;
            }
        }
        if (arg == nullptr) {
            // Only the brace is copied, so the scan resumes right after it and "{a{count}" still
            // gets its count filled in.
            out += '{';
            text.remove_prefix(1);
            continue;
        }
        // The value goes straight to the output and is not scanned, so braces inside an error text
        // stay literal.
        out += arg->value;
        text.remove_prefix(close + 1);
    }
    return out;
}

std::string tr(Msg id, std::initializer_list<MsgArg> args) {
    return tr_in(ui_language(), id, args);
}

}  // namespace tw
