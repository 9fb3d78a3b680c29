// A strict, bounded reader for the Steam client's text key/value files
// (loginusers.vdf, localconfig.vdf, libraryfolders.vdf):
//
//   // comment
//   "users"
//   {
//       "76561197960265729"  { "AccountName" "someone"  "MostRecent" "1" }
//   }
//
// Keys and values are quoted texts with the escapes \n \t \r \\ \" (any
// other backslash stays as it is); a value is a text or a block in braces.
// The input must be UTF-8 and is read whole or not at all: an unterminated
// text, an unbalanced brace, a key without a value, an unquoted token, a
// nesting deeper than the limit or an input above the size limit is an
// error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "result.h"

namespace tw {

struct KvEntry;

// One block: its entries in file order. A key may occur more than once.
struct KvObject {
    std::vector<KvEntry> entries;

    // Lookups compare keys without regard to ASCII letter case, as the
    // Steam client does ("MostRecent" and "mostrecent" both occur), and take
    // the first entry of that key with a value of the asked kind.
    const KvObject* object(std::string_view key) const;
    const std::string* text(std::string_view key) const;
    // object(a)->object(b)->... ; nothing when a step is missing.
    const KvObject* find_path(std::initializer_list<std::string_view> keys) const;
};

struct KvEntry {
    std::string key;
    std::variant<std::string, KvObject> value;
};

struct KvLimits {
    // A user's localconfig.vdf with a large library is a few megabytes.
    std::size_t max_bytes = 64u << 20;
    // Steam's own files nest about six levels deep.
    std::size_t max_depth = 32;
};

// The top-level entries of the text, or an error text naming the line.
Result<KvObject> parse_keyvalues(std::string_view text, KvLimits limits = {});

// An unsigned decimal value of a key/value file: ASCII digits only (no sign,
// no blanks), no overflow.
std::optional<std::uint64_t> kv_u64(const std::string* text);

}  // namespace tw
