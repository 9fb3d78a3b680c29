#include "config.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <utility>

#include "data_dir.h"
#include "platform/files.h"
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

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec) || ec) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(bytes).str();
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

Config load_config_file(const std::filesystem::path& file) {
    try {
        auto bytes = read_whole_file(file);
        if (!bytes) return Config{};
        return parse_config(*bytes).value_or(Config{});
    } catch (...) {
        return Config{};
    }
}

void save_config_file(const std::filesystem::path& file, const Config& config) {
    try {
        std::error_code ec;
        if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
        // Never a direct overwrite: a crash or power cut in the middle of one
        // leaves a torn file, which the strict loader turns into the default,
        // losing the selection and the favourites.
        platform::write_file_atomic(file, encode_config(config));
    } catch (...) {
        // Best effort: the in-memory configuration keeps the change.
    }
}

Config load_config() {
    try {
        return load_config_file(config_path());
    } catch (...) {
        return Config{};
    }
}

void save_config(const Config& config) {
    try {
        save_config_file(config_path(), config);
    } catch (...) {
    }
}

}  // namespace tw
