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

// Key comparison as the lookups above make it: ASCII letter case aside.
bool kv_same_key(std::string_view a, std::string_view b);

// What a KvBlockScanner hands over from inside its block. Depth 1 is an
// entry of the block itself, 2 an entry of one of its blocks, and so on.
class KvVisitor {
  public:
    virtual ~KvVisitor() = default;
    // A block value begins: true to see its entries, false to skip it.
    virtual bool block(std::size_t depth, std::string_view key) = 0;
    // A text value.
    virtual void text(std::size_t depth, std::string_view key, std::string_view value) = 0;
    // The block that block() let in ends.
    virtual void end_block(std::size_t depth) = 0;
};

// Reads a key/value text in pieces, in one pass, and hands over only the
// entries of one block, found by its path (each step the first block of
// that key, as find_path takes it). Everything else is skipped without
// being built or kept: outside the path only the quotes, braces and
// comments that make the structure are looked at, so other blocks may hold
// anything, invalid UTF-8 included. Along the path and inside the block the
// reader is as strict as parse_keyvalues. The scan ends as soon as the
// block has ended (or a block of the path has ended without it).
class KvBlockScanner {
  public:
    enum class Failure { none, torn, invalid_utf8, malformed };

    KvBlockScanner(std::vector<std::string> path, KvVisitor& visitor);

    // The next piece of the text. False once the scan has ended (block
    // read, block absent, or failed): nothing more needs to be fed.
    bool feed(std::string_view piece);
    // The text has ended. A text that ends inside a block (a file cut off
    // while its writer was at work) is torn.
    void finish();

    bool done() const { return state_ != State::scanning; }
    // The block was found and read whole.
    bool found() const { return state_ == State::found; }
    Failure failure() const { return failure_; }

  private:
    enum class State { scanning, found, absent, failed };
    enum class Lex { between, text, slash, comment };

    const char* step(const char* p, const char* end);
    const char* skip_blocks(const char* p, const char* end);
    const char* between(const char* p, const char* end);
    const char* in_text(const char* p, const char* end);
    bool on_open();
    bool on_close();
    bool on_text();
    bool fail(Failure why);

    std::vector<std::string> path_;
    KvVisitor& visitor_;
    State state_ = State::scanning;
    Failure failure_ = Failure::none;
    Lex lex_ = Lex::between;
    bool escape_pending_ = false;  // a backslash ended the last piece
    bool capture_ = false;         // the text being read is kept
    bool have_key_ = false;
    std::size_t depth_ = 0;        // blocks entered (not skipped)
    std::size_t skip_ = 0;         // nesting of the block being skipped, 0: none
    std::uint64_t offset_ = 0;     // bytes fed before this piece
    const char* piece_ = nullptr;  // the piece being read
    std::string key_, text_;
};

// An unsigned decimal value of a key/value file: ASCII digits only (no sign,
// no blanks), no overflow.
std::optional<std::uint64_t> kv_u64(const std::string* text);

}  // namespace tw
