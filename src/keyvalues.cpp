#include "keyvalues.h"

#include <utility>

#include "text.h"

namespace tw {

namespace {

bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

class Parser {
  public:
    Parser(std::string_view text, KvLimits limits) : t_(text), limits_(limits) {}

    Result<KvObject> parse_file() {
        KvObject root;
        if (!parse_entries(root, 0)) return error(std::move(error_));
        return root;
    }

  private:
    enum class Token { text, open, close, end, bad };

    // Entries until the closing brace (depth > 0) or the end of the text
    // (depth 0). Iterative over entries, recursive over blocks (bounded by
    // max_depth).
    bool parse_entries(KvObject& into, std::size_t depth) {
        for (;;) {
            Token tok = next();
            if (tok == Token::bad) return false;
            if (tok == Token::end) return depth == 0 || fail("unclosed block");
            if (tok == Token::close) return depth > 0 || fail("closing brace without a block");
            if (tok == Token::open) return fail("block without a key");
            KvEntry entry;
            entry.key = std::move(text_);
            Token value = next();
            if (value == Token::bad) return false;
            if (value == Token::text) {
                entry.value = std::move(text_);
            } else if (value == Token::open) {
                if (depth + 1 > limits_.max_depth) return fail("nested too deeply");
                KvObject block;
                if (!parse_entries(block, depth + 1)) return false;
                entry.value = std::move(block);
            } else {
                return fail("key without a value");
            }
            into.entries.push_back(std::move(entry));
        }
    }

    Token next() {
        skip_space_and_comments();
        if (pos_ >= t_.size()) return Token::end;
        char c = t_[pos_];
        if (c == '{') return ++pos_, Token::open;
        if (c == '}') return ++pos_, Token::close;
        if (c == '"') return read_text() ? Token::text : Token::bad;
        fail("unquoted token");
        return Token::bad;
    }

    void skip_space_and_comments() {
        while (pos_ < t_.size()) {
            char c = t_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < t_.size() && t_[pos_ + 1] == '/') {
                while (pos_ < t_.size() && t_[pos_] != '\n') ++pos_;
            } else {
                return;
            }
        }
    }

    bool read_text() {
        const std::size_t start_line = line_;
        text_.clear();
        ++pos_;  // the opening quote
        while (pos_ < t_.size()) {
            char c = t_[pos_++];
            if (c == '"') return true;
            if (c == '\n') ++line_;
            if (c == '\\' && pos_ < t_.size()) {
                char e = t_[pos_++];
                switch (e) {
                    case 'n':
                        text_ += '\n';
                        break;
                    case 't':
                        text_ += '\t';
                        break;
                    case 'r':
                        text_ += '\r';
                        break;
                    case '\\':
                        text_ += '\\';
                        break;
                    case '"':
                        text_ += '"';
                        break;
                    default:
                        // Not an escape: both characters stand (a Windows
                        // path written with single backslashes).
                        text_ += '\\';
                        --pos_;
                        break;
                }
                continue;
            }
            text_ += c;
        }
        line_ = start_line;
        return fail("unterminated text");
    }

    bool fail(const char* why) {
        error_ = std::string(why) + " on line " + std::to_string(line_);
        return false;
    }

    std::string_view t_;
    KvLimits limits_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::string text_;
    std::string error_;
};

}  // namespace

const KvObject* KvObject::object(std::string_view key) const {
    for (const auto& e : entries) {
        if (const auto* o = std::get_if<KvObject>(&e.value); o && same_key(e.key, key)) return o;
    }
    return nullptr;
}

const std::string* KvObject::text(std::string_view key) const {
    for (const auto& e : entries) {
        if (const auto* s = std::get_if<std::string>(&e.value); s && same_key(e.key, key)) return s;
    }
    return nullptr;
}

const KvObject* KvObject::find_path(std::initializer_list<std::string_view> keys) const {
    const KvObject* at = this;
    for (std::string_view key : keys) {
        at = at->object(key);
        if (at == nullptr) return nullptr;
    }
    return at;
}

Result<KvObject> parse_keyvalues(std::string_view text, KvLimits limits) {
    if (text.size() > limits.max_bytes) return error("file too large");
    if (!is_valid_utf8(text)) return error("not UTF-8");
    // Editors on Windows put a byte-order mark in front; it carries nothing.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return Parser(text, limits).parse_file();
}

std::optional<std::uint64_t> kv_u64(const std::string* text) {
    if (text == nullptr || text->empty() || text->size() > 20) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : *text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (v > (UINT64_MAX - digit) / 10) return std::nullopt;
        v = v * 10 + digit;
    }
    return v;
}

}  // namespace tw
