// Text helpers shared by the modules: UTF-8 is the program's text everywhere;
// paths convert through these so that Windows' UTF-16 paths round-trip.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tw {

// Appends code point cp to out as UTF-8 (a surrogate or a value above
// U+10FFFF is written as U+FFFD).
void append_utf8(std::string& out, char32_t cp);

// Decodes UTF-16 code units leniently: an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);

// Encodes UTF-8 text as UTF-16; invalid sequences become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// Re-encodes bytes as valid UTF-8, every invalid sequence becoming U+FFFD
// (maximal subparts, as the Unicode standard recommends).
std::string utf8_lenient(std::string_view bytes);

// True when bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Path <-> UTF-8 text. path_to_utf8 replaces what cannot be represented
// with U+FFFD.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& p);

// Unsigned decimal number syntax of the command line: an optional single
// "+", one or more ASCII digits and nothing else, value 0..4294967295
// (leading zeros allowed).
bool parse_u32(std::string_view text, std::uint32_t& out);

}  // namespace tw
