#include "keyvalues.h"

#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The byte that a backslash before e stands for, or nothing when the two
// make no escape: then both stand as they are (a Windows path written with
// single backslashes).
std::optional<char> unescaped(char e) {
    switch (e) {
        case 'n':
            return '\n';
        case 't':
            return '\t';
        case 'r':
            return '\r';
        case '\\':
        case '"':
            return e;
        default:
            return std::nullopt;
    }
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
                if (const auto u = unescaped(t_[pos_])) {
                    text_ += *u;
                    ++pos_;
                } else {
                    text_ += '\\';  // the next byte is read as it is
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

bool kv_same_key(std::string_view a, std::string_view b) {
    return same_key(a, b);
}

namespace {

// The first of the bytes Cs in [p, end), or end; sixteen bytes a step where
// the processor has SSE2 (every x86-64 does).
template <char... Cs>
const char* find_any(const char* p, const char* end) {
#if defined(__SSE2__)
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hit = _mm_setzero_si128();
        ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(Cs)))), ...);
        if (const int bits = _mm_movemask_epi8(hit)) return p + __builtin_ctz(bits);
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        if (((*p == Cs) || ...)) return p;
    }
    return end;
}

constexpr char kBom[] = "\xEF\xBB\xBF";

}  // namespace

KvBlockScanner::KvBlockScanner(std::vector<std::string> path, KvVisitor& visitor)
    : path_(std::move(path)), visitor_(visitor) {}

bool KvBlockScanner::fail(Failure why) {
    state_ = State::failed;
    failure_ = why;
    return false;
}

bool KvBlockScanner::feed(std::string_view piece) {
    const char* p = piece.data();
    const char* const end = p + piece.size();
    const char* const first = p;
    piece_ = first;
    while (p < end && state_ == State::scanning) {
        if (skip_ > 0 && (lex_ == Lex::between || lex_ == Lex::text)) {
            p = skip_blocks(p, end);
            if (p == end) break;
        }
        p = step(p, end);
    }
    offset_ += static_cast<std::uint64_t>(p - first);
    return state_ == State::scanning;
}

// One token, or the part of it that [p, end) holds.
const char* KvBlockScanner::step(const char* p, const char* end) {
    switch (lex_) {
        case Lex::between:
            return between(p, end);
        case Lex::text:
            return in_text(p, end);
        case Lex::slash:
            if (*p != '/') {
                if (skip_ == 0) {
                    fail(Failure::malformed);
                    return end;
                }
                lex_ = Lex::between;  // a lone slash in a skipped block
                return p;
            }
            lex_ = Lex::comment;
            return p + 1;
        case Lex::comment: {
            const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            if (nl == nullptr) return end;
            lex_ = Lex::between;
            return static_cast<const char*>(nl);
        }
    }
    return end;
}

namespace {

// The bytes of a 64-byte run that equal any of Cs, one bit each.
#if defined(__SSE2__)
struct Run64 {
    __m128i v0, v1, v2, v3;
    explicit Run64(const char* p)
        : v0(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
          v1(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))),
          v2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32))),
          v3(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48))) {}
    template <char... Cs>
    static std::uint64_t bits(__m128i v) {
        __m128i hit = _mm_setzero_si128();
        ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(Cs)))), ...);
        return static_cast<std::uint32_t>(_mm_movemask_epi8(hit));
    }
    template <char... Cs>
    std::uint64_t eq() const {
        return bits<Cs...>(v0) | bits<Cs...>(v1) << 16 | bits<Cs...>(v2) << 32 |
               bits<Cs...>(v3) << 48;
    }
    // Whether any byte equals c: cheaper than eq() when the answer is
    // mostly no.
    bool any(char c) const {
        const __m128i want = _mm_set1_epi8(c);
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v0, want), _mm_cmpeq_epi8(v1, want)),
                         _mm_or_si128(_mm_cmpeq_epi8(v2, want), _mm_cmpeq_epi8(v3, want)));
        return _mm_movemask_epi8(hit) != 0;
    }
};
#else
struct Run64 {
    const char* p;
    explicit Run64(const char* at) : p(at) {}
    template <char... Cs>
    std::uint64_t eq() const {
        std::uint64_t bits = 0;
        for (int i = 0; i < 64; ++i) bits |= static_cast<std::uint64_t>(((p[i] == Cs) || ...)) << i;
        return bits;
    }
    bool any(char c) const { return std::memchr(p, c, 64) != nullptr; }
};
#endif

// Each bit set where an odd number of bits at or below it are set in x.
std::uint64_t prefix_xor(std::uint64_t x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

// The number of bits set (the processors this is built for need not have
// an instruction for it).
int bit_count(std::uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((x * 0x0101010101010101ull) >> 56);
}

// The bytes of a run that a backslash takes along: each byte after an odd
// number of backslashes in a row. carry: on entry 1 when the run before
// ended with such a row (its first byte is taken), else 0; on return the
// same for this run. Branch-free: a row that starts on an odd bit is
// cleared by adding its first bit, which leaves the parity of each row in
// the bits after it.
std::uint64_t escaped_bytes(std::uint64_t backslash, std::uint64_t& carry) {
    constexpr std::uint64_t kEven = 0x5555555555555555ull;
    backslash &= ~carry;  // a backslash taken along escapes nothing
    const std::uint64_t after_backslash = backslash << 1 | carry;
    const std::uint64_t odd_starts = backslash & ~kEven & ~after_backslash;
    std::uint64_t even_rows = 0;  // rows that start on an even bit; the others end in one bit
    carry = __builtin_add_overflow(odd_starts, backslash, &even_rows) ? 1 : 0;
    // After an even-started row, the odd bits are taken; after an odd-started
    // one, the even bits.
    return (kEven ^ (even_rows << 1)) & after_backslash;
}

}  // namespace

// A skipped block, 64 bytes a step: quotes that are not escaped open and
// close texts, and the braces outside texts are counted, all with bit
// masks, so that no byte or token is looked at alone. Only a run whose
// closing braces could end the block is gone through brace by brace. A run
// with a slash outside the texts (a comment may follow) is left to the
// token reader. Returns where the skip ended, or where fewer than 64 bytes
// are left, or the start of a run that needs the token reader.
const char* KvBlockScanner::skip_blocks(const char* p, const char* end) {
    bool in_text = lex_ == Lex::text;
    std::uint64_t escape_carry = in_text && escape_pending_ ? 1 : 0;
    std::size_t skip = skip_;
    while (end - p >= 64) {
        const Run64 run(p);
        const std::uint64_t carry_at_start = escape_carry;
        std::uint64_t escaped = escape_carry;
        if (run.any('\\')) {
            escaped = escaped_bytes(run.eq<'\\'>(), escape_carry);
        } else {
            escape_carry = 0;
        }
        // Inside a text: from an opening quote up to, not with, its closing
        // one.
        const std::uint64_t inside =
            prefix_xor(run.eq<'"'>() & ~escaped) ^ (in_text ? ~std::uint64_t{0} : 0);
        if (run.any('/') && (run.eq<'/'>() & ~inside) != 0) {
            escape_carry = carry_at_start;
            break;
        }
        const std::uint64_t braces = run.eq<'{', '}'>() & ~inside;
        if (braces != 0) {
            const std::uint64_t close = run.eq<'}'>() & braces;
            const std::uint64_t open = braces & ~close;
            const int closes = bit_count(close);
            if (static_cast<std::size_t>(closes) < skip) {
                // The depth cannot come down to nought within this run.
                skip = skip + static_cast<std::size_t>(bit_count(open)) -
                       static_cast<std::size_t>(closes);
            } else {
                for (std::uint64_t left = braces; left != 0; left &= left - 1) {
                    const int i = __builtin_ctzll(left);
                    if (open >> i & 1) {
                        ++skip;
                    } else if (--skip == 0) {
                        skip_ = 0;
                        have_key_ = false;
                        lex_ = Lex::between;
                        escape_pending_ = false;
                        return p + i + 1;
                    }
                }
            }
        }
        in_text = (inside >> 63) != 0;
        if (!in_text) escape_carry = 0;  // outside a text a backslash escapes nothing
        p += 64;
    }
    skip_ = skip;
    lex_ = in_text ? Lex::text : Lex::between;
    escape_pending_ = in_text && escape_carry != 0;
    capture_ = false;
    return p;
}

void KvBlockScanner::finish() {
    if (state_ != State::scanning) return;
    // Only a text that closed every block and never began the path ends
    // cleanly here.
    if (depth_ == 0 && skip_ == 0 && !have_key_ && (lex_ == Lex::between || lex_ == Lex::comment)) {
        state_ = State::absent;
    } else {
        fail(Failure::torn);
    }
}

// Between tokens. In a skipped block only quotes, braces and comments
// count; elsewhere anything but blanks and those is an error.
const char* KvBlockScanner::between(const char* p, const char* end) {
    for (;; ++p) {
        if (skip_ > 0) {
            p = find_any<'"', '{', '}', '/'>(p, end);
        } else {
            while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
        }
        if (p == end) return end;
        const char c = *p;
        switch (c) {
            case '"':
                // Kept: keys along the path and everything in the block.
                capture_ = skip_ == 0 && (!have_key_ || depth_ >= path_.size());
                text_.clear();
                lex_ = Lex::text;
                return in_text(p + 1, end);
            case '{':
                on_open();
                return p + 1;
            case '}':
                on_close();
                return p + 1;
            case '/':
                lex_ = Lex::slash;
                return p + 1;
            default:
                // Editors on Windows put a byte-order mark in front.
                if (const auto at = offset_ + static_cast<std::uint64_t>(p - piece_);
                    at < 3 && c == kBom[at]) {
                    continue;
                }
                fail(Failure::malformed);
                return end;
        }
    }
}

// Inside a quoted text: up to its closing quote, escapes resolved when the
// text is kept. A backslash takes the next byte with it; one that starts no
// escape stands for itself, and the byte after it is then an ordinary one
// (neither a quote nor a backslash), so taking it along changes nothing.
const char* KvBlockScanner::in_text(const char* p, const char* end) {
    for (;;) {
        if (escape_pending_) {
            if (p == end) return end;
            escape_pending_ = false;
            const char e = *p++;
            if (capture_) {
                if (const auto u = unescaped(e)) {
                    text_ += *u;
                } else {
                    text_ += '\\';
                    text_ += e;
                }
            }
        }
        const char* stop = find_any<'"', '\\'>(p, end);
        if (capture_) text_.append(p, static_cast<std::size_t>(stop - p));
        if (stop == end) return end;
        if (*stop == '"') {
            lex_ = Lex::between;
            on_text();
            return stop + 1;
        }
        escape_pending_ = true;
        p = stop + 1;
    }
}

bool KvBlockScanner::on_text() {
    if (skip_ > 0) return true;
    if (!have_key_) {
        key_.swap(text_);
        have_key_ = true;
        return true;
    }
    have_key_ = false;
    if (depth_ < path_.size()) return true;  // a text beside the path
    if (!is_valid_utf8(key_) || !is_valid_utf8(text_)) return fail(Failure::invalid_utf8);
    visitor_.text(depth_ - path_.size() + 1, key_, text_);
    return true;
}

bool KvBlockScanner::on_open() {
    if (skip_ > 0) {
        ++skip_;
        return true;
    }
    if (!have_key_) return fail(Failure::malformed);
    bool enter = false;
    if (depth_ < path_.size()) {
        enter = same_key(key_, path_[depth_]);
    } else {
        if (!is_valid_utf8(key_)) return fail(Failure::invalid_utf8);
        enter = visitor_.block(depth_ - path_.size() + 1, key_);
    }
    if (enter) {
        ++depth_;
        have_key_ = false;
    } else {
        skip_ = 1;
    }
    return true;
}

bool KvBlockScanner::on_close() {
    if (skip_ > 0) {
        // The skipped block is the value of the pending key.
        if (--skip_ == 0) have_key_ = false;
        return true;
    }
    if (have_key_ || depth_ == 0) return fail(Failure::malformed);
    if (depth_ > path_.size()) {
        visitor_.end_block(depth_ - path_.size());
        --depth_;
        return true;
    }
    // The block itself, or a block of the path without it, has ended: the
    // first block of each step is the one that counts.
    state_ = depth_ == path_.size() ? State::found : State::absent;
    return true;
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
