// The binary app-info cache (appcache/appinfo.vdf) of the Steam client: the
// building blocks of the reader behind tw::read_appinfo (library.h).
//
// File layout (all integers little-endian):
//   header  magic (byte 0: 0x28 inline keys, 0x29 key-name table), 4 bytes
//           not read, then in layout 0x29 the 64-bit offset of the key-name
//           table; records start at 8 (0x28) or 16 (0x29)
//   record  AppID u32 (0 ends the list), size u32 (bytes after this field),
//           60 bytes of metadata, then binary key/value data
//   entry   type byte, key (NUL-terminated text in 0x28, u32 index into the
//           key-name table in 0x29), value: 0 map (entries up to a type-8
//           byte), 1 NUL-terminated text, 2 32-bit integer, 7 64-bit integer
//   table   u32 count, then that many NUL-terminated names (layout 0x29)
//
// Every function takes the end position that bounds it (the end of the
// current record) and never looks at or past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library.h"

namespace tw::appinfo {

// Entry type codes.
enum : unsigned char {
    kMap = 0,
    kString = 1,
    kInt32 = 2,
    kPointer = 4,
    kUInt64 = 7,
    kMapEnd = 8,
};

// The keys the reader looks for, so that a key index is matched once per
// table name instead of once per entry.
enum class KeyKind : std::uint8_t { other, common, name, type };
KeyKind key_kind(std::string_view raw_key);

// The key-name table of layout 0x29. In layout 0x28 it is empty and
// `indexed` is false; in layout 0x29 `indexed` is true even when the table is
// missing or cut short (keys whose index lies beyond it cannot be read).
struct StringTable {
    bool indexed = false;
    std::vector<std::string> names;  // decoded leniently, in file order
    std::vector<KeyKind> kinds;      // kinds[i] belongs to names[i]

    void add(std::string_view raw_name);
    std::size_t size() const { return names.size(); }
};

// The NUL-terminated text at start, decoded leniently, and the position after
// its NUL; nothing when start >= end or no NUL lies before end.
std::optional<std::pair<std::string, std::size_t>> cstring(std::string_view data, std::size_t end,
                                                           std::size_t start);

struct Skip {
    bool ok = false;
    std::size_t next = 0;
};

// Nested maps deeper than this count as a failed skip, so that a crafted file
// cannot exhaust the stack. Real files nest a handful of levels.
constexpr int kMaxDepth = 64;

// Skips the children of a map whose type byte and key were consumed; pos is
// its first child entry. ok is false when a key or text cannot be read or the
// nesting is too deep. A map cut off by end counts as skipped (next may then
// lie past end).
Skip skip_map(std::string_view data, std::size_t end, std::size_t pos, const StringTable& table);

// Scans the children of the "common" map for the first "name" and "type"
// texts. Nothing when no name was found or a nested map or text is broken.
std::optional<AppInfo> parse_kv_map(std::string_view data, std::size_t end, std::size_t pos,
                                    const StringTable& table);

}  // namespace tw::appinfo
