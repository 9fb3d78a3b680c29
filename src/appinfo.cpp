// Reader of the Steam client's binary app-info cache. The file is read into
// one buffer; records are stepped over by their size field and only the
// root's children up to "common", and the children of "common", are looked
// at. Every read is bounded by the end of the current record.
#include "appinfo.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/outside_file.h"
#include "text.h"

namespace tw::appinfo {
namespace {

using Data = const unsigned char*;

std::uint32_t u32_at(Data d, std::size_t p) {
    return static_cast<std::uint32_t>(d[p]) | static_cast<std::uint32_t>(d[p + 1]) << 8 |
           static_cast<std::uint32_t>(d[p + 2]) << 16 | static_cast<std::uint32_t>(d[p + 3]) << 24;
}

std::uint64_t u64_at(Data d, std::size_t p) {
    return static_cast<std::uint64_t>(u32_at(d, p)) | static_cast<std::uint64_t>(u32_at(d, p + 4))
                                                          << 32;
}

// The raw bytes of the NUL-terminated text at start, and the position after
// the NUL; false when start >= end or there is no NUL before end.
bool raw_cstring(Data d, std::size_t end, std::size_t start, std::string_view& text,
                 std::size_t& next) {
    if (start >= end) return false;
    // Keys and values are mostly short: look at the first bytes directly
    // before paying for a call to memchr.
    std::size_t at = start;
    std::size_t quick = std::min(end, start + 16);
    while (at < quick && d[at] != 0) ++at;
    if (at == quick) {
        if (at == end) return false;
        const void* nul = std::memchr(d + at, 0, end - at);
        if (!nul) return false;
        at = static_cast<std::size_t>(static_cast<Data>(nul) - d);
    }
    text = std::string_view(reinterpret_cast<const char*>(d + start), at - start);
    next = at + 1;
    return true;
}

std::string decode(std::string_view raw) {
    for (char c : raw) {
        if (static_cast<unsigned char>(c) >= 0x80) return utf8_lenient(raw);
    }
    return std::string(raw);
}

// Reads the key of the entry whose type byte sits at p. On success sets the
// key's kind and the position where the value starts.
bool read_key(Data d, std::size_t end, std::size_t p, const StringTable& table, KeyKind& kind,
              std::size_t& value) {
    if (table.indexed) {
        if (p + 5 > end) return false;
        std::uint32_t index = u32_at(d, p + 1);
        if (index >= table.kinds.size()) return false;
        kind = table.kinds[index];
        value = p + 5;
        return true;
    }
    std::string_view key;
    if (!raw_cstring(d, end, p + 1, key, value)) return false;
    kind = key_kind(key);
    return true;
}

Skip skip_children(Data d, std::size_t end, std::size_t pos, const StringTable& table, int depth) {
    while (pos < end) {
        unsigned char code = d[pos];
        if (code == kMapEnd) return {true, pos + 1};
        KeyKind kind;
        std::size_t value;
        if (!read_key(d, end, pos, table, kind, value)) return {false, pos};
        switch (code) {
            case kMap: {
                if (depth >= kMaxDepth) return {false, pos};
                Skip inner = skip_children(d, end, value, table, depth + 1);
                if (!inner.ok) return inner;
                pos = inner.next;
                break;
            }
            case kString: {
                std::string_view text;
                if (!raw_cstring(d, end, value, text, pos)) return {false, value};
                break;
            }
            case kInt32:
            case kPointer:
                pos = value + 4;
                break;
            case kUInt64:
                pos = value + 8;
                break;
            default:
                // Unknown code: its value cannot be measured; the skip ends
                // right after the key and the caller goes on from there.
                return {true, value};
        }
    }
    return {true, pos};
}

std::optional<AppInfo> scan_common(Data d, std::size_t end, std::size_t pos,
                                   const StringTable& table) {
    if (pos >= end) return std::nullopt;
    std::optional<std::string_view> name, type;
    while (pos < end) {
        unsigned char code = d[pos];
        if (code == kMapEnd) break;
        KeyKind kind;
        std::size_t value;
        if (!read_key(d, end, pos, table, kind, value)) break;
        if (code == kMap) {
            Skip s = skip_children(d, end, value, table, 1);
            if (!s.ok) return std::nullopt;
            pos = s.next;
        } else if (code == kString) {
            std::string_view text;
            if (!raw_cstring(d, end, value, text, pos)) return std::nullopt;
            if (kind == KeyKind::name) {
                if (!name) name = text;
            } else if (kind == KeyKind::type) {
                if (!type) type = text;
            }
        } else if (code == kInt32) {
            pos = value + 4;
        } else {
            break;  // 4, 7 and unknown codes end the scan; what was found stays
        }
    }
    if (!name) return std::nullopt;
    return AppInfo{decode(*name), type ? decode(*type) : std::string()};
}

// The children of a record's root map, up to "common". Nothing when the
// record has no usable "common" section.
std::optional<AppInfo> read_record(Data d, std::size_t end, std::size_t pos,
                                   const StringTable& table) {
    while (pos < end) {
        unsigned char code = d[pos];
        if (code == kMapEnd) return std::nullopt;
        KeyKind kind;
        std::size_t value;
        if (!read_key(d, end, pos, table, kind, value)) return std::nullopt;
        switch (code) {
            case kMap: {
                if (kind == KeyKind::common) return scan_common(d, end, value, table);
                Skip s = skip_children(d, end, value, table, 1);
                if (!s.ok) return std::nullopt;
                pos = s.next;
                break;
            }
            case kString: {
                std::string_view text;
                if (!raw_cstring(d, end, value, text, pos)) return std::nullopt;
                break;
            }
            case kInt32:
                pos = value + 4;
                break;
            default:
                return std::nullopt;
        }
    }
    return std::nullopt;
}

constexpr std::size_t kRecordHeader = 8;     // AppID, size
constexpr std::size_t kRecordMetadata = 60;  // skipped whole

}  // namespace

KeyKind key_kind(std::string_view raw_key) {
    if (raw_key == "common") return KeyKind::common;
    if (raw_key == "name") return KeyKind::name;
    if (raw_key == "type") return KeyKind::type;
    return KeyKind::other;
}

void StringTable::add(std::string_view raw_name) {
    names.push_back(decode(raw_name));
    kinds.push_back(key_kind(raw_name));
}

std::optional<std::pair<std::string, std::size_t>> cstring(std::string_view data, std::size_t end,
                                                           std::size_t start) {
    end = std::min(end, data.size());
    std::string_view raw;
    std::size_t next;
    if (!raw_cstring(reinterpret_cast<Data>(data.data()), end, start, raw, next))
        return std::nullopt;
    return std::make_pair(decode(raw), next);
}

Skip skip_map(std::string_view data, std::size_t end, std::size_t pos, const StringTable& table) {
    end = std::min(end, data.size());
    return skip_children(reinterpret_cast<Data>(data.data()), end, pos, table, 1);
}

std::optional<AppInfo> parse_kv_map(std::string_view data, std::size_t end, std::size_t pos,
                                    const StringTable& table) {
    end = std::min(end, data.size());
    return scan_common(reinterpret_cast<Data>(data.data()), end, pos, table);
}

}  // namespace tw::appinfo

namespace tw {
namespace {

using appinfo::Data;
using Apps = std::unordered_map<std::uint32_t, AppInfo>;

// What the header says: the layout, where records start and where their
// area ends (layout 0x29: the key-name table's offset, if it lies inside).
struct Header {
    bool indexed = false;
    std::size_t first = 0;
    std::size_t area_end = 0;
    std::uint64_t table_offset = 0;
};

std::optional<Header> read_header(Data d, std::size_t file_size) {
    if (file_size < 16) return std::nullopt;
    Header h;
    if (d[0] == 0x28) {
        h.first = 8;
        h.area_end = file_size;
    } else if (d[0] == 0x29) {
        h.indexed = true;
        h.first = 16;
        h.table_offset = appinfo::u64_at(d, 8);
        h.area_end =
            h.table_offset < file_size ? static_cast<std::size_t>(h.table_offset) : file_size;
    } else {
        return std::nullopt;
    }
    return h;
}

// Fills the key-name table from the bytes at the table's offset up to the
// file's end.
void read_table(Data d, std::size_t size, appinfo::StringTable& table) {
    if (size < 4) return;
    std::uint32_t count = appinfo::u32_at(d, 0);
    std::size_t pos = 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string_view raw;
        if (!appinfo::raw_cstring(d, size, pos, raw, pos)) break;
        table.add(raw);
    }
}

bool table_readable(const Header& h, std::size_t file_size) {
    return h.indexed && file_size >= 4 && h.table_offset <= file_size - 4;
}

// Records average about 2 KB in real files; reserving for that many saves
// most of the rehashing.
std::size_t expected_apps(const Header& h) {
    return std::min<std::size_t>((h.area_end - std::min(h.area_end, h.first)) / 2048, 1u << 20);
}

enum class Walk { more, done };

// Reads the records that lie whole in buf, whose first byte is the file's
// byte `base`; p is the next record's file position. Stops at the first
// record that is not complete in buf (Walk::more, p at its start) or when
// the walk ends (Walk::done).
Walk walk_records(Data buf, std::size_t base, std::size_t len, std::size_t& p, const Header& h,
                  std::size_t file_size, const appinfo::StringTable& table, Apps& apps) {
    using namespace appinfo;
    for (;;) {
        if (p > h.area_end || h.area_end - p < kRecordHeader) return Walk::done;
        if (p + kRecordHeader > base + len) return Walk::more;
        Data r = buf + (p - base);
        std::uint32_t appid = u32_at(r, 0);
        if (appid == 0) return Walk::done;
        std::uint32_t record_size = u32_at(r, 4);
        if (record_size < kRecordMetadata) return Walk::done;
        std::uint64_t record_end = static_cast<std::uint64_t>(p) + kRecordHeader + record_size;
        if (record_end > file_size) return Walk::done;
        if (record_end > base + len) return Walk::more;
        // Positions below are relative to buf.
        std::size_t end = static_cast<std::size_t>(record_end) - base;
        std::size_t data = p - base + kRecordHeader + kRecordMetadata;
        if (data < end && buf[data] == kMap) {
            KeyKind kind;
            std::size_t children;
            if (read_key(buf, end, data, table, kind, children)) {
                if (auto info = read_record(buf, end, children, table); info && !info->name.empty())
                    apps.insert_or_assign(appid, std::move(*info));
            }
        }
        p = static_cast<std::size_t>(record_end);
    }
}

}  // namespace

std::unordered_map<std::uint32_t, AppInfo> read_appinfo_bytes(std::string_view bytes) {
    Apps apps;
    Data d = reinterpret_cast<Data>(bytes.data());
    auto header = read_header(d, bytes.size());
    if (!header) return apps;
    appinfo::StringTable table;
    table.indexed = header->indexed;
    if (table_readable(*header, bytes.size())) {
        std::size_t at = static_cast<std::size_t>(header->table_offset);
        read_table(d + at, bytes.size() - at, table);
    }
    apps.reserve(expected_apps(*header));
    std::size_t p = header->first;
    walk_records(d, 0, bytes.size(), p, *header, bytes.size(), table, apps);
    return apps;
}

std::unordered_map<std::uint32_t, AppInfo> read_appinfo(const std::filesystem::path& steam_folder) {
    // The file is read in large chunks into one reused buffer, each chunk's
    // whole records parsed before the next read: no copy per record, and no
    // buffer the size of the file to fault in page by page.
    constexpr std::size_t kChunk = 4 << 20;
    // Far beyond real files (a library of 3,000 apps gives 6 MB); a file
    // past it, or anything but a regular file, counts as unreadable.
    constexpr std::uint64_t kLimit = std::uint64_t{2} << 30;
    auto file = platform::OutsideFile::open(steam_folder / "appcache" / "appinfo.vdf", kLimit);
    if (!file || file->size() < 16) return {};
    const auto file_size = static_cast<std::size_t>(file->size());
    auto read_at = [&](std::size_t offset, char* out, std::size_t n) {
        return file->read_at(offset, out, n);
    };

    unsigned char head[16];
    if (read_at(0, reinterpret_cast<char*>(head), 16) != 16) return {};
    auto header = read_header(head, file_size);
    if (!header) return {};

    appinfo::StringTable table;
    table.indexed = header->indexed;
    if (table_readable(*header, file_size)) {
        std::size_t at = static_cast<std::size_t>(header->table_offset);
        std::string bytes(file_size - at, '\0');
        bytes.resize(read_at(at, bytes.data(), bytes.size()));
        read_table(reinterpret_cast<Data>(bytes.data()), bytes.size(), table);
    }

    Apps apps;
    apps.reserve(expected_apps(*header));
    std::vector<char> buffer(std::min(kChunk, file_size));
    std::size_t base = header->first;  // file position of buffer[0]
    std::size_t filled = 0;
    std::size_t p = header->first;
    for (;;) {
        // Keep the unread tail, make room for a whole record, then refill.
        std::size_t keep = base + filled - p;
        std::memmove(buffer.data(), buffer.data() + (p - base), keep);
        base = p;
        filled = keep;
        if (filled >= appinfo::kRecordHeader) {
            // A record larger than the buffer: grow it to hold the record.
            const auto* r = reinterpret_cast<Data>(buffer.data());
            std::size_t need = appinfo::kRecordHeader + appinfo::u32_at(r, 4);
            if (need > buffer.size() && base + need <= file_size) buffer.resize(need);
        }
        std::size_t got = read_at(base + filled, buffer.data() + filled, buffer.size() - filled);
        filled += got;
        Walk w = walk_records(reinterpret_cast<Data>(buffer.data()), base, filled, p, *header,
                              file_size, table, apps);
        if (w == Walk::done || got == 0) break;
    }
    return apps;
}

}  // namespace tw
