#include "config.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <utility>

#include "data_dir.h"
#include "messages.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "text.h"

namespace tw {

namespace {

using json = nlohmann::json;

// Reads config.json through the JSON library's event interface, so that the
// whole document is checked in one pass without building a tree: the five
// known keys must hold values of their types, other keys may hold anything,
// and no object may name a key twice. Any violation stops the parse.
class ConfigReader {
  public:
    explicit ConfigReader(Config& out) : out_(out) {}

    bool null() {
        if (depth_ == 1) {
            if (field_ == Field::account_name) return out_.account_name.reset(), true;
            if (field_ == Field::refresh_token) return out_.refresh_token.reset(), true;
        }
        return in_ignored_value();
    }

    bool boolean(bool value) {
        if (depth_ == 1 && field_ == Field::auto_idle) {
            out_.auto_idle = value;
            return true;
        }
        return in_ignored_value();
    }

    bool number_integer(json::number_integer_t value) {
        // The library reports only negative numbers (and "-0") this way.
        if (value < 0) return in_ignored_value();
        return number_unsigned(static_cast<json::number_unsigned_t>(value));
    }

    bool number_unsigned(json::number_unsigned_t value) {
        if (depth_ == 2 && list_ != nullptr) {
            if (value > 0xFFFFFFFFull) return false;
            list_->push_back(static_cast<std::uint32_t>(value));
            return true;
        }
        return in_ignored_value();
    }

    bool number_float(json::number_float_t, const std::string&) { return in_ignored_value(); }

    bool string(std::string& value) {
        if (depth_ == 1) {
            if (field_ == Field::account_name) return out_.account_name = std::move(value), true;
            if (field_ == Field::refresh_token) return out_.refresh_token = std::move(value), true;
        }
        return in_ignored_value();
    }

    bool binary(json::binary_t&) { return false; }

    bool start_object(std::size_t) {
        if (depth_ > 0 && !in_ignored_value()) return false;
        keys_.emplace_back();
        ++depth_;
        return true;
    }

    bool key(std::string& name) {
        if (!keys_.back().insert(name).second) return false;
        if (depth_ == 1) field_ = field_of(name);
        return true;
    }

    bool end_object() {
        keys_.pop_back();
        --depth_;
        if (depth_ == 0) done_ = true;
        return true;
    }

    bool start_array(std::size_t) {
        if (depth_ == 1 && (field_ == Field::selected || field_ == Field::favorites)) {
            list_ = field_ == Field::selected ? &out_.selected : &out_.favorites;
            list_->clear();
        } else if (!in_ignored_value()) {
            return false;
        }
        ++depth_;
        return true;
    }

    bool end_array() {
        --depth_;
        if (depth_ == 1) list_ = nullptr;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

    bool done() const { return done_; }

  private:
    enum class Field { account_name, refresh_token, selected, favorites, auto_idle, other };

    static Field field_of(const std::string& name) {
        if (name == "account_name") return Field::account_name;
        if (name == "refresh_token") return Field::refresh_token;
        if (name == "selected") return Field::selected;
        if (name == "favorites") return Field::favorites;
        if (name == "auto_idle") return Field::auto_idle;
        return Field::other;
    }

    // True when the current value lies inside a key that is skipped; any
    // value is fine there. Everywhere else a value that reached this point
    // has the wrong type (or is not inside the top-level object at all).
    bool in_ignored_value() const { return depth_ >= 1 && field_ == Field::other; }

    Config& out_;
    std::vector<std::set<std::string>> keys_;
    std::vector<std::uint32_t>* list_ = nullptr;
    Field field_ = Field::other;
    int depth_ = 0;
    bool done_ = false;
};

std::filesystem::path config_path() {
    return data_dir() / "config.json";
}

// What lies at a path: nothing, something that can't be the file's text (not
// a regular file, unreadable, over the size limit), or the text.
struct FileBytes {
    bool exists = false;
    std::optional<std::string> bytes;
};

FileBytes read_config_bytes(const std::filesystem::path& path) {
    std::error_code ec;
    const auto st = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(st)) {
        // A dangling link or a path that can't be looked at is "something"
        // only when an entry is there at all.
        std::error_code link_ec;
        return FileBytes{std::filesystem::exists(std::filesystem::symlink_status(path, link_ec)),
                         std::nullopt};
    }
    if (!std::filesystem::is_regular_file(st)) return FileBytes{true, std::nullopt};
    std::ifstream in(path, std::ios::binary);
    if (!in) return FileBytes{true, std::nullopt};
    // At most one byte beyond the limit is read, whatever the file claims.
    std::string bytes(static_cast<std::size_t>(kMaxConfigFileBytes) + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) return FileBytes{true, std::nullopt};
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > kMaxConfigFileBytes) return FileBytes{true, std::nullopt};
    bytes.resize(got);
    return FileBytes{true, std::move(bytes)};
}

std::filesystem::path damaged_copy_path(const std::filesystem::path& file) {
    std::filesystem::path copy = file;
    copy += ".broken";
    return copy;
}

// Moves a damaged file out of the way of the save that would replace it.
// Returns the run-log line that says what became of it, or nothing when
// there was nothing to keep.
std::optional<std::string> keep_damaged(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return std::nullopt;
    const std::filesystem::path copy = damaged_copy_path(file);
    std::filesystem::remove_all(copy, ec);
    std::filesystem::rename(file, copy, ec);
    if (ec) return tr(Msg::log_config_not_kept, {{"error", platform::error_text(ec)}});
    return tr(Msg::log_config_kept, {{"path", path_to_utf8(copy)}});
}

}  // namespace

std::optional<Config> parse_config(std::string_view bytes) {
    // The library would skip a byte-order mark silently; the file format has none.
    if (bytes.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    if (!is_valid_utf8(bytes)) return std::nullopt;
    // The library reads a NUL byte as the end of the input, so "{}\0junk"
    // would pass. JSON allows a raw NUL nowhere (not even inside a string).
    if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
    try {
        Config config;
        ConfigReader reader(config);
        // The top level must open an object: a leading scalar or array is
        // rejected by the reader itself (depth 0).
        bool ok = json::sax_parse(bytes.data(), bytes.data() + bytes.size(), &reader,
                                  json::input_format_t::json, true, false);
        if (!ok || !reader.done()) return std::nullopt;
        return config;
    } catch (...) {
        return std::nullopt;
    }
}

std::string encode_config(const Config& config) {
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    doc["account_name"] = config.account_name ? nlohmann::ordered_json(*config.account_name)
                                              : nlohmann::ordered_json(nullptr);
    doc["refresh_token"] = config.refresh_token ? nlohmann::ordered_json(*config.refresh_token)
                                                : nlohmann::ordered_json(nullptr);
    doc["selected"] = config.selected;
    doc["favorites"] = config.favorites;
    doc["auto_idle"] = config.auto_idle;
    // Two-space indent, one list element per line, "[]" for an empty list,
    // non-ASCII text as UTF-8 (only the escapes JSON requires).
    return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

LoadedConfig load_config_file(const std::filesystem::path& file) {
    try {
        FileBytes found = read_config_bytes(file);
        if (!found.exists) return LoadedConfig{};
        std::optional<Config> parsed;
        if (found.bytes) parsed = parse_config(*found.bytes);
        if (!parsed) return LoadedConfig{Config{}, true};
        return LoadedConfig{std::move(*parsed), false};
    } catch (...) {
        return LoadedConfig{Config{}, true};
    }
}

Status save_config_file(const std::filesystem::path& file, const Config& config) {
    try {
        std::error_code ec;
        if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
        // Never a direct overwrite: a crash or power cut in the middle of one
        // leaves a torn file, which the strict loader turns into the default,
        // losing the selection and the favourites.
        return platform::write_file_atomic(file, encode_config(config));
    } catch (const std::exception& e) {
        return error(e.what());
    }
}

LoadedConfig load_config() {
    try {
        return load_config_file(config_path());
    } catch (...) {
        return LoadedConfig{Config{}, true};
    }
}

Status save_config(const Config& config) {
    try {
        return save_config_file(config_path(), config);
    } catch (const std::exception& e) {
        return error(e.what());
    }
}

void remove_interrupted_config_saves() {
    try {
        (void)platform::remove_abandoned_temp_files(config_path());
    } catch (...) {
    }
}

ConfigSaver::ConfigSaver(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path ConfigSaver::target() const {
    return file_.empty() ? config_path() : file_;
}

void ConfigSaver::keep_damaged_file() {
    std::lock_guard lock(mutex_);
    keep_damaged_ = true;
}

std::vector<std::string> ConfigSaver::save(std::uint64_t number, const Config& config) {
    std::vector<std::string> lines;
    std::lock_guard lock(mutex_);
    if (number <= last_number_) return lines;
    last_number_ = number;
    std::filesystem::path file;
    try {
        file = target();
    } catch (...) {
        return lines;
    }
    if (keep_damaged_) {
        keep_damaged_ = false;
        if (auto line = keep_damaged(file)) lines.push_back(std::move(*line));
    }
    Status saved = save_config_file(file, config);
    if (saved) {
        reported_error_.reset();
    } else if (reported_error_ != saved.error()) {
        reported_error_ = saved.error();
        lines.push_back(tr(Msg::log_config_save_failed, {{"error", saved.error()}}));
    }
    return lines;
}

}  // namespace tw
