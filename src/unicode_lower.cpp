/*
 * Lower-cases UTF-8 by table lookup. append_lower_full first makes sure the text is well formed,
 * which next_cp and prev_cp depend on because they read continuation bytes without a bounds check.
 * lower_valid then handles ASCII directly and tries the mappings for other code points in order:
 * the special list, the final sigma, the simple distance.
 */
#include "unicode_lower.h"

#include <algorithm>
#include <cstdint>

#include "text.h"

namespace tw {
namespace {

#include "unicode_lower_table.inc"

// These flags sit in the low byte of a table entry; the distance starts at bit 8, so a flag must
// stay below 256.
constexpr std::uint32_t kCased = 1;
constexpr std::uint32_t kIgnorable = 2;
constexpr std::uint32_t kSpecial = 4;
constexpr std::uint32_t kFinalSigma = 8;

std::uint32_t entry(char32_t cp) {
    if (cp >= 0x110000) return 0;
    // The high bits of cp pick a block number, which together with the low bits indexes the second
    // table, so equal blocks can be stored once.
    std::uint32_t block = kLowerStage1[cp >> kLowerBlockShift];
    return kLowerStage2[(block << kLowerBlockShift) | (cp & ((1u << kLowerBlockShift) - 1))];
}

char32_t simple_lower(char32_t cp, std::uint32_t e) {
    // Bits 8..31 hold the signed distance to the lowercase code point.
    std::int32_t delta = static_cast<std::int32_t>(e) >> 8;
    // Signed, because the lowercase letter may come earlier. A distance of 32 takes U+00C0 to
    // U+00E0; 0 leaves cp as it is.
    return static_cast<char32_t>(static_cast<std::int32_t>(cp) + delta);
}

// Decodes the code point that starts at text[i] of valid UTF-8 and advances i.
char32_t next_cp(std::string_view text, std::size_t& i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b0 = b(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    if (b0 < 0xE0) {
        char32_t cp = ((b0 & 0x1Fu) << 6) | (b(i + 1) & 0x3Fu);
        i += 2;
        return cp;
    }
    if (b0 < 0xF0) {
        char32_t cp = ((b0 & 0x0Fu) << 12) | ((b(i + 1) & 0x3Fu) << 6) | (b(i + 2) & 0x3Fu);
        i += 3;
        return cp;
    }
    char32_t cp = ((b0 & 0x07u) << 18) | ((b(i + 1) & 0x3Fu) << 12) | ((b(i + 2) & 0x3Fu) << 6) |
                  (b(i + 3) & 0x3Fu);
    i += 4;
    return cp;
}

// Decodes the code point that ends just before text[i] and moves i to its start.
char32_t prev_cp(std::string_view text, std::size_t& i) {
    // i must be above 0. Continuation bytes have the form 10xxxxxx, so the walk back stops at the
    // lead byte.
    std::size_t start = i - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t k = start;
    char32_t cp = next_cp(text, k);
    i = start;
    return cp;
}

// Final_Sigma: a cased letter, then any case-ignorable characters, then the
// sigma; and no case-ignorable characters followed by a cased letter after it.
bool is_final_sigma(std::string_view text, std::size_t start, std::size_t end) {
    bool cased_before = false;
    for (std::size_t i = start; i > 0;) {
        std::uint32_t e = entry(prev_cp(text, i));
        // Cased is tested first, so a character that is also case-ignorable counts as the letter
        // before the sigma.
        if (e & kCased) {
            cased_before = true;
            break;
        }
        if (!(e & kIgnorable)) break;
    }
    if (!cased_before) return false;
    for (std::size_t i = end; i < text.size();) {
        std::uint32_t e = entry(next_cp(text, i));
        if (e & kCased) return false;
        if (!(e & kIgnorable)) break;
    }
    return true;
}

void lower_valid(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
            ++i;
            continue;
        }
        std::size_t start = i;
        char32_t cp = next_cp(text, i);
        std::uint32_t e = entry(cp);
        if (e & kSpecial) {
            // The binary search needs kLowerSpecial sorted by cp. A miss falls through to the
            // later mappings.
            const auto* it =
                std::lower_bound(std::begin(kLowerSpecial), std::end(kLowerSpecial), cp,
                                 [](const LowerSpecial& s, char32_t v) { return s.cp < v; });
            if (it != std::end(kLowerSpecial) && it->cp == cp) {
                for (unsigned k = 0; k < it->count; ++k) append_utf8(out, it->lower[k]);
                continue;
            }
        }
        if ((e & kFinalSigma) && is_final_sigma(text, start, i)) {
            append_utf8(out, kFinalSigmaLower);
            continue;
        }
        append_utf8(out, simple_lower(cp, e));
    }
}

}  // namespace

void append_lower_full(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size());
    if (is_valid_utf8(text)) {
        lower_valid(out, text);
    } else {
        // The repaired copy is a temporary that lives until the call returns, so the view into it
        // stays valid.
        lower_valid(out, utf8_lenient(text));
    }
}

std::string lower_full(std::string_view text) {
    std::string out;
    append_lower_full(out, text);
    return out;
}

}  // namespace tw
