/*
 * Encodes a tree of key/value entries into records, and the records into a complete app-info image
 * held in a string. The free functions build entries, the writer collects records and overrides,
 * and encoding waits until bytes() is called. Encoding also fills the key-name table of layout
 * 0x29, so the records must be encoded before the table is written.
 */
#include "appinfo_writer.h"

#include <algorithm>

#include "fixture.h"

namespace tw::test {

std::string le32(std::uint32_t v) {
    std::string s(4, '\0');
    // Shifting makes the byte order independent of the host: 0x07564429 comes out as 29 44 56 07.
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

std::string le64(std::uint64_t v) {
    return le32(static_cast<std::uint32_t>(v)) + le32(static_cast<std::uint32_t>(v >> 32));
}

Kv str(std::string key, std::string value) {
    Kv kv;
    kv.code = 1;
    kv.key = std::move(key);
    kv.text = std::move(value);
    return kv;
}

Kv i32(std::string key, std::int32_t value) {
    Kv kv;
    kv.code = 2;
    kv.key = std::move(key);
    // Going through 32 bits keeps a negative value from being sign-extended: -1 is held as
    // 0xFFFFFFFF, which put_entry writes as four bytes.
    kv.number = static_cast<std::uint32_t>(value);
    return kv;
}

Kv u64(std::string key, std::uint64_t value) {
    Kv kv;
    kv.code = 7;
    kv.key = std::move(key);
    kv.number = value;
    return kv;
}

Kv map(std::string key, Map children) {
    Kv kv;
    kv.code = 0;
    kv.key = std::move(key);
    kv.children = std::move(children);
    return kv;
}

Kv open_map(std::string key, Map children) {
    Kv kv = map(std::move(key), std::move(children));
    kv.close = false;
    return kv;
}

Kv other(unsigned char code, std::string key, std::string raw) {
    Kv kv;
    kv.code = code;
    kv.key = std::move(key);
    kv.raw = std::move(raw);
    return kv;
}

Kv common(std::string name, std::string type) {
    Map children{str("name", std::move(name))};
    if (!type.empty()) children.push_back(str("type", std::move(type)));
    return map("common", std::move(children));
}

Kv nested(int depth, Map innermost) {
    Kv kv = map("n", std::move(innermost));
    // The map made above is the first level, so the loop adds depth - 1 more, and a depth of 1 or
    // less still gives one map. Elements of a braced list are copied, so the whole subtree is
    // copied at each level.
    for (int i = 1; i < depth; ++i) kv = map("n", {std::move(kv)});
    return kv;
}

Record& AppInfoWriter::add(Record r) {
    records_.push_back(std::move(r));
    // The reference points into the vector, and the next add may move the records; finish changing
    // a record before adding another.
    return records_.back();
}

Record& AppInfoWriter::app(std::uint32_t appid, Map sections) {
    Record r;
    r.appid = appid;
    r.sections = std::move(sections);
    return add(std::move(r));
}

Record& AppInfoWriter::app(std::uint32_t appid, std::string name, std::string type) {
    return app(appid, Map{common(std::move(name), std::move(type))});
}

AppInfoWriter& AppInfoWriter::magic(std::uint32_t value) {
    magic_ = value;
    return *this;
}

AppInfoWriter& AppInfoWriter::table_offset(std::uint64_t offset) {
    table_offset_ = offset;
    return *this;
}

AppInfoWriter& AppInfoWriter::table_names(std::size_t n, bool unterminated) {
    table_names_ = n;
    table_unterminated_ = unterminated;
    return *this;
}

AppInfoWriter& AppInfoWriter::no_end_record() {
    end_record_ = false;
    return *this;
}

std::uint32_t AppInfoWriter::index_of(const std::string& key) const {
    // The current table size is offered as the index and is used only if the key is new. The first
    // key gets 0, the next new one 1, and a repeat gets its earlier number. names_ and index_ must
    // grow together. They outlive a bytes() call, so encoding again yields the same indices.
    auto [it, added] = index_.try_emplace(key, static_cast<std::uint32_t>(names_.size()));
    if (added) names_.push_back(key);
    return it->second;
}

std::uint32_t AppInfoWriter::key_index(std::string_view key) {
    return index_of(std::string(key));
}

void AppInfoWriter::put_key(std::string& out, const std::string& key) const {
    if (layout_ == 0x29) {
        // The table grows as keys are first written.
        out += le32(index_of(key));
    } else {
        out += key;
        out.push_back('\0');
    }
}

void AppInfoWriter::put_entry(std::string& out, const Kv& kv) const {
    out.push_back(static_cast<char>(kv.code));
    put_key(out, kv.key);
    switch (kv.code) {
        case 0:
            // Children carry no count; only the end byte brings a reader back to the parent's
            // level.
            for (const auto& child : kv.children) put_entry(out, child);
            if (kv.close) out.push_back('\x08');
            break;
        case 1:
            out += kv.text;
            out.push_back('\0');
            break;
        case 2:
            out += le32(static_cast<std::uint32_t>(kv.number));
            break;
        case 7:
            out += le64(kv.number);
            break;
        default:
            out += kv.raw;
    }
}

std::string AppInfoWriter::record_bytes(const Record& r) const {
    std::string data;
    if (r.data) {
        data = *r.data;
    } else {
        put_entry(data, map(r.root_key, r.sections));
    }
    // A cut at or past the end is ignored, since resize would otherwise pad with zeros. The size
    // field below is computed from the shortened data, so a cut record still has a matching size
    // unless that is overridden too.
    if (r.cut && *r.cut < data.size()) data.resize(*r.cut);

    std::string metadata;
    metadata += le32(2);                  // info state
    metadata += le32(1700000000);         // last change time
    metadata += le64(0);                  // access token
    metadata += std::string(20, '\x11');  // text hash
    metadata += le32(r.appid * 7u + 3u);  // change number
    metadata += std::string(20, '\x22');  // binary hash

    std::string out = le32(r.appid);
    // The metadata adds up to 4 + 4 + 8 + 20 + 4 + 20 = 60 bytes, so 10 bytes of data give a size
    // of 70.
    out += le32(r.size.value_or(static_cast<std::uint32_t>(metadata.size() + data.size())));
    out += metadata;
    out += data;
    return out;
}

std::string AppInfoWriter::bytes() const {
    std::string body;
    // This must run before names_ is read below, because put_key adds the keys while the records
    // are encoded.
    for (const auto& r : records_) body += record_bytes(r);
    if (end_record_) body += le32(0);

    std::uint32_t magic = magic_.value_or(0x07564400u | layout_);
    std::string out = le32(magic) + le32(1);
    if (layout_ == 0x28) return out + body;

    // The header takes 4 + 4 + 8 = 16 bytes, so a body of 100 bytes puts the table at offset 116.
    std::uint64_t table_at = 16 + body.size();
    out += le64(table_offset_.value_or(table_at));
    out += body;
    out += le32(static_cast<std::uint32_t>(names_.size()));
    // The count just written covers all names; only the number of names that follow is limited,
    // and never beyond those that exist.
    std::size_t n = std::min(names_.size(), table_names_.value_or(names_.size()));
    for (std::size_t i = 0; i < n; ++i) {
        out += names_[i];
        if (!(table_unterminated_ && i + 1 == n)) out.push_back('\0');
    }
    return out;
}

void AppInfoWriter::write(const std::filesystem::path& file) const {
    write_file(file, bytes());
}

}  // namespace tw::test
