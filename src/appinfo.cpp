// Reader of the Steam client's binary app-info cache. The file is read into
// one buffer; records are stepped over by their size field and only the
// root's children up to "common", and the children of "common", are looked
// at. Every read is bounded by the end of the current record.
#include "appinfo.h"

#include <cstring>
#include <fstream>
#include <memory>
#include <new>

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
    const void* nul = std::memchr(d + start, 0, end - start);
    if (!nul) return false;
    std::size_t at = static_cast<std::size_t>(static_cast<Data>(nul) - d);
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

std::unordered_map<std::uint32_t, AppInfo> read_appinfo_bytes(std::string_view bytes) {
    using namespace appinfo;
    std::unordered_map<std::uint32_t, AppInfo> apps;
    const std::size_t size = bytes.size();
    if (size < 16) return apps;
    Data d = reinterpret_cast<Data>(bytes.data());

    StringTable table;
    std::size_t first;
    std::size_t area_end;
    if (d[0] == 0x28) {
        first = 8;
        area_end = size;
    } else if (d[0] == 0x29) {
        table.indexed = true;
        first = 16;
        std::uint64_t offset = u64_at(d, 8);
        area_end = offset < size ? static_cast<std::size_t>(offset) : size;
        if (size >= 4 && offset <= size - 4) {
            std::size_t pos = static_cast<std::size_t>(offset);
            std::uint32_t count = u32_at(d, pos);
            pos += 4;
            for (std::uint32_t i = 0; i < count; ++i) {
                std::string_view raw;
                if (!raw_cstring(d, size, pos, raw, pos)) break;
                table.add(raw);
            }
        }
    } else {
        return apps;
    }

    std::size_t p = first;
    while (p <= area_end && area_end - p >= kRecordHeader) {
        std::uint32_t appid = u32_at(d, p);
        if (appid == 0) break;
        std::uint32_t record_size = u32_at(d, p + 4);
        if (record_size < kRecordMetadata) break;
        std::uint64_t record_end = static_cast<std::uint64_t>(p) + kRecordHeader + record_size;
        if (record_end > size) break;
        std::size_t end = static_cast<std::size_t>(record_end);
        std::size_t data = p + kRecordHeader + kRecordMetadata;
        if (data < end && d[data] == kMap) {
            KeyKind kind;
            std::size_t children;
            if (read_key(d, end, data, table, kind, children)) {
                if (auto info = read_record(d, end, children, table); info && !info->name.empty())
                    apps.insert_or_assign(appid, std::move(*info));
            }
        }
        p = end;
    }
    return apps;
}

std::unordered_map<std::uint32_t, AppInfo> read_appinfo(const std::filesystem::path& steam_folder) {
    std::ifstream in(steam_folder / "appcache" / "appinfo.vdf", std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    std::streamoff length = in.tellg();
    if (length <= 0) return {};
    in.seekg(0, std::ios::beg);
    // One uninitialised buffer for the whole file: no zeroing, no copy per record.
    std::size_t size = static_cast<std::size_t>(length);
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    if (!buffer) return {};
    in.read(buffer.get(), static_cast<std::streamsize>(size));
    return read_appinfo_bytes(
        std::string_view(buffer.get(), static_cast<std::size_t>(in.gcount())));
}

}  // namespace tw
