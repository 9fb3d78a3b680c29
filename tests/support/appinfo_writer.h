// Writes binary app-info files (appcache/appinfo.vdf) of both layouts from a
// compact description. Reading this file is the quickest way to learn the
// format:
//
//   header    byte 0 selects the layout: 0x28 keys inline, 0x29 keys as
//             indices into a key-name table; bytes 1..3 complete the magic
//             (0x44 0x56 0x07), then a 32-bit universe (1). Layout 0x29 then
//             has the 64-bit offset of the key-name table. Records follow at
//             offset 8 (0x28) or 16 (0x29).
//   record    AppID u32 | size u32 = bytes after this field | 60 bytes of
//             metadata (state, change time, token, hashes, change number) |
//             key/value data: one root map (type 0, key "appinfo") whose
//             children are the app's sections ("common", "extended", ...)
//   entry     type byte | key | value
//             key   layout 0x28: NUL-terminated text; 0x29: u32 table index
//             0 map: child entries, then the end byte 8
//             1 text: NUL-terminated
//             2 int32: 4 bytes     7 uint64: 8 bytes
//             any other code: written with the raw bytes given (the reader
//             does not know how long such a value is)
//   end       a record with AppID 0 ends the list (layout 0x29 writes it
//             before the key-name table)
//   table     u32 count | count NUL-terminated names (layout 0x29 only)
//
// All integers are little-endian.
//
//   AppInfoWriter w(0x29);
//   w.app(730, {common("Counter-Strike 2", "game"), map("extended", {i32("x", 1)})});
//   w.write(steam / "appcache" / "appinfo.vdf");
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tw::test {

// One key/value entry; build them with the helpers below.
struct Kv {
    unsigned char code = 1;
    std::string key;
    std::string text;          // code 1
    std::uint64_t number = 0;  // codes 2 and 7
    std::vector<Kv> children;  // code 0
    std::string raw;           // any other code: the bytes after the key
    bool close = true;         // code 0: write the end byte 8
};
using Map = std::vector<Kv>;

Kv str(std::string key, std::string value);
Kv i32(std::string key, std::int32_t value);
Kv u64(std::string key, std::uint64_t value);
Kv map(std::string key, Map children);
// A map without its end byte: its children run on into whatever follows.
Kv open_map(std::string key, Map children);
// An entry of any other type code, with the raw bytes that follow its key.
Kv other(unsigned char code, std::string key, std::string raw = {});
// The "common" section with a name and, unless empty, a type.
Kv common(std::string name, std::string type = {});
// Children nested `depth` maps deep, each map keyed "n".
Kv nested(int depth, Map innermost = {});

struct Record {
    std::uint32_t appid = 0;
    Map sections;                      // children of the root map
    std::string root_key = "appinfo";  // key of the root map
    // Overrides, to build broken records:
    std::optional<std::string> data;    // key/value data verbatim
    std::optional<std::size_t> cut;     // keep only this many data bytes
    std::optional<std::uint32_t> size;  // size field as given
};

class AppInfoWriter {
  public:
    explicit AppInfoWriter(unsigned char layout = 0x29) : layout_(layout) {}

    // Adds a record with the given sections; returns it for further changes.
    Record& app(std::uint32_t appid, Map sections);
    // Adds an app with a "common" section (name, type).
    Record& app(std::uint32_t appid, std::string name, std::string type = {});
    Record& add(Record r);

    // Header overrides.
    AppInfoWriter& magic(std::uint32_t value);  // all four bytes
    AppInfoWriter& table_offset(std::uint64_t offset);
    // Writes only the first n names of the key-name table (its count still
    // claims all of them) and cuts the last one short when `unterminated`.
    AppInfoWriter& table_names(std::size_t n, bool unterminated = false);
    AppInfoWriter& no_end_record();

    std::string bytes() const;
    void write(const std::filesystem::path& file) const;

    // The key-name index of a key in layout 0x29 (added when new).
    std::uint32_t key_index(std::string_view key);

  private:
    void put_entry(std::string& out, const Kv& kv) const;
    void put_key(std::string& out, const std::string& key) const;
    std::string record_bytes(const Record& r) const;

    unsigned char layout_;
    std::vector<Record> records_;
    std::optional<std::uint32_t> magic_;
    std::optional<std::uint64_t> table_offset_;
    std::optional<std::size_t> table_names_;
    bool table_unterminated_ = false;
    bool end_record_ = true;
    mutable std::vector<std::string> names_;
    mutable std::unordered_map<std::string, std::uint32_t> index_;
    std::uint32_t index_of(const std::string& key) const;
};

// Little-endian helpers for hand-made bytes.
std::string le32(std::uint32_t v);
std::string le64(std::uint64_t v);

}  // namespace tw::test
