#include "state.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <utility>

#include "data_dir.h"
#include "text.h"

namespace tw {

namespace {

constexpr std::size_t kMaxLogEntries = 120;

// How a text must be written as a JSON string.
enum class Escaping {
    none,       // well-formed UTF-8, nothing to escape: copied as it is
    backslash,  // as above, but with quotes or backslashes (Windows paths)
    library,    // control characters or ill-formed UTF-8: the serializer's job
};

Escaping escaping_for(std::string_view s) {
    // Branch-free reductions over the bytes, so that the compiler can
    // vectorise the loop.
    unsigned char lowest = 0xFF, any_high = 0, any_special = 0;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        lowest = c < lowest ? c : lowest;
        any_high |= c & 0x80;
        any_special |= static_cast<unsigned char>((c == '"') | (c == '\\'));
    }
    if (lowest < 0x20) return Escaping::library;
    if (any_high && !is_valid_utf8(s)) return Escaping::library;
    return any_special ? Escaping::backslash : Escaping::none;
}

void append_entry(SharedState& state, std::string&& message) {
    std::lock_guard lock(state.mutex);
    auto& logs = state.inner.app_status.logs;
    LogEntry entry{now_ms(), std::move(message)};
    if (logs.size() >= kMaxLogEntries) logs.erase(logs.begin());
    logs.push_back(std::move(entry));
    ++state.log_lines;
}

// Streams the compact JSON of the status record without building a json
// tree first (which costs about ten times as much for a large library, see
// bench/snapshot.bench.cpp). The keys and punctuation are fixed text;
// numbers and every text that needs more than a backslash before a quote
// go through the JSON library's own serializer.
class StatusWriter {
  public:
    explicit StatusWriter(std::string& out)
        : out_(out),
          serializer_(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                      nlohmann::json::error_handler_t::replace),
          text_(nlohmann::json::value_t::string),
          number_(nlohmann::json::value_t::number_unsigned) {}

    void raw(std::string_view s) { out_.append(s); }
    void boolean(bool b) { raw(b ? "true" : "false"); }

    void text(const std::string& s) {
        // Most names and nearly all cover paths need no escape or only a
        // backslash before '"' and '\\', exactly as the serializer writes
        // them; copying those in runs is several times faster than the
        // serializer's byte-by-byte pass. Everything else (control
        // characters, ill-formed UTF-8) goes through the serializer.
        switch (escaping_for(s)) {
            case Escaping::none:
                out_.push_back('"');
                out_.append(s);
                out_.push_back('"');
                return;
            case Escaping::backslash: {
                out_.push_back('"');
                // memchr per character kind: the scans run vectorised.
                const char* p = s.data();
                const char* const end = p + s.size();
                auto next = [&end](const char* from, char c) {
                    auto* hit = static_cast<const char*>(std::memchr(from, c, end - from));
                    return hit ? hit : end;
                };
                const char* quote = next(p, '"');
                const char* backslash = next(p, '\\');
                while (quote != end || backslash != end) {
                    const char* at = quote < backslash ? quote : backslash;
                    out_.append(p, at);
                    out_.push_back('\\');
                    out_.push_back(*at);
                    p = at + 1;
                    if (at == quote)
                        quote = next(p, '"');
                    else
                        backslash = next(p, '\\');
                }
                out_.append(p, end);
                out_.push_back('"');
                return;
            }
            case Escaping::library:
                text_.get_ref<std::string&>().assign(s);
                serializer_.dump(text_, false, false, 0);
                return;
        }
    }

    void text(const std::optional<std::string>& s) {
        if (s)
            text(*s);
        else
            raw("null");
    }

    void number(std::uint64_t n) {
        number_.get_ref<nlohmann::json::number_unsigned_t&>() = n;
        serializer_.dump(number_, false, false, 0);
    }

    void game(const GameInfo& g) {
        raw("{\"appid\":");
        number(g.appid);
        raw(",\"name\":");
        text(g.name);
        raw(",\"icon\":");
        text(g.icon);
        raw(",\"playtimeForever\":");
        number(g.playtimeForever);
        raw(",\"installed\":");
        boolean(g.installed);
        raw("}");
    }

    void guard(const std::optional<GuardInfo>& g) {
        if (!g) {
            raw("null");
            return;
        }
        raw("{\"required\":");
        boolean(g->required);
        raw(",\"type\":");
        text(g->type);
        raw(",\"domain\":");
        text(g->domain);
        raw(",\"lastCodeWrong\":");
        boolean(g->lastCodeWrong);
        raw("}");
    }

    void log(const LogEntry& e) {
        raw("{\"time\":");
        number(e.time);
        raw(",\"message\":");
        text(e.message);
        raw("}");
    }

    template <class T, class F>
    void list(const std::vector<T>& items, F&& each) {
        raw("[");
        bool first = true;
        for (const auto& item : items) {
            if (!first) raw(",");
            first = false;
            each(item);
        }
        raw("]");
    }

    void appids(const std::vector<std::uint32_t>& ids) {
        list(ids, [this](std::uint32_t id) { number(id); });
    }

    void games(const std::vector<GameInfo>& gs) {
        list(gs, [this](const GameInfo& g) { game(g); });
    }

  private:
    std::string& out_;
    nlohmann::detail::serializer<nlohmann::json> serializer_;
    nlohmann::json text_;
    nlohmann::json number_;
};

std::size_t estimated_size(const AppStatus& s) {
    std::size_t n = 512;
    for (const auto& g : s.games) n += 100 + g.name.size() + g.icon.size();
    for (const auto& g : s.idleApps) n += 100 + g.name.size() + g.icon.size();
    for (const auto& e : s.logs) n += 48 + e.message.size();
    n += 11 * (s.selected.size() + s.favorites.size());
    return n;
}

}  // namespace

StateHandle make_state(LoadedConfig loaded) {
    StateHandle state = make_state(std::move(loaded.config));
    if (loaded.damaged) state->config_saver.keep_damaged_file();
    return state;
}

StateHandle make_state(Config config) {
    auto state = std::make_shared<SharedState>();
    state->inner.config = std::move(config);
    std::lock_guard lock(state->mutex);
    state->inner.app_status.selected = state->inner.config.selected;
    state->inner.app_status.favorites = state->inner.config.favorites;
    return state;
}

namespace {

// The configuration as one change left it, numbered in the order of the
// changes.
struct PendingSave {
    std::uint64_t number = 0;
    Config config;
};

// Call with the mutex held, right after changing inner.config.
PendingSave note_config_change(SharedState& state) {
    return PendingSave{++state.config_changes, state.inner.config};
}

// Call without the mutex: the file work may take as long as the disk.
void write_config(SharedState& state, const PendingSave& pending) {
    for (auto& line : state.config_saver.save(pending.number, pending.config))
        push_log(state, std::move(line));
}

}  // namespace

std::vector<std::uint32_t> toggle_favorite(SharedState& state, std::uint32_t appid) {
    PendingSave pending;
    {
        std::lock_guard lock(state.mutex);
        auto& inner = state.inner;
        auto& list = inner.config.favorites;
        auto it = std::find(list.begin(), list.end(), appid);
        if (it != list.end()) {
            list.erase(it);
        } else {
            list.push_back(appid);
        }
        inner.app_status.favorites = list;
        pending = note_config_change(state);
    }
    write_config(state, pending);
    return pending.config.favorites;
}

void save_selection(SharedState& state, std::vector<std::uint32_t> appids) {
    PendingSave pending;
    {
        std::lock_guard lock(state.mutex);
        auto& inner = state.inner;
        inner.config.selected = appids;
        inner.app_status.selected = std::move(appids);
        pending = note_config_change(state);
    }
    write_config(state, pending);
}

void reset_config(SharedState& state) {
    PendingSave pending;
    {
        std::lock_guard lock(state.mutex);
        state.inner.config = Config{};
        pending = note_config_change(state);
    }
    write_config(state, pending);
}

void push_log(SharedState& state, std::string_view message) {
    append_debug_log(message);
    append_entry(state, std::string(message));
}

void push_log(SharedState& state, std::string&& message) {
    append_debug_log(message);
    append_entry(state, std::move(message));
}

std::uint64_t now_ms() {
    using namespace std::chrono;
    auto since = system_clock::now().time_since_epoch();
    if (since.count() < 0) return 0;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(since).count());
}

AppStatus snapshot(SharedState& state) {
    std::lock_guard lock(state.mutex);
    return state.inner.app_status;
}

namespace {

std::string encode_games(const std::vector<GameInfo>& games) {
    std::string out;
    std::size_t n = 2;
    for (const auto& g : games) n += 100 + g.name.size() + g.icon.size();
    out.reserve(n);
    StatusWriter w(out);
    w.games(games);
    return out;
}

// What a status answer says about the game list beyond the list itself.
struct GamesRevision {
    std::uint64_t current = 0;
    bool omit_games = false;
};

// Encodes s; the game list comes from games_json when it is given. With a
// revision, "games" may be left out and "gamesRevision" ends the object.
std::string encode_status_with(const AppStatus& s, const std::string* games_json,
                               std::optional<GamesRevision> revision = std::nullopt) {
    std::string out;
    out.reserve(estimated_size(s) + (games_json ? games_json->size() : 0));
    StatusWriter w(out);
    w.raw("{\"logged_in\":");
    w.boolean(s.logged_in);
    w.raw(",\"status\":");
    w.text(s.status);
    w.raw(",\"personaName\":");
    w.text(s.personaName);
    w.raw(",\"idling\":");
    w.boolean(s.idling);
    w.raw(",\"guard\":");
    w.guard(s.guard);
    if (!(revision && revision->omit_games)) {
        w.raw(",\"games\":");
        if (games_json)
            w.raw(*games_json);
        else
            w.games(s.games);
    }
    w.raw(",\"selected\":");
    w.appids(s.selected);
    w.raw(",\"hasRefreshToken\":");
    w.boolean(s.hasRefreshToken);
    w.raw(",\"savedAccount\":");
    w.text(s.savedAccount);
    w.raw(",\"autoIdle\":");
    w.boolean(s.autoIdle);
    w.raw(",\"heartbeatCount\":");
    w.number(s.heartbeatCount);
    w.raw(",\"idleApps\":");
    w.games(s.idleApps);
    w.raw(",\"idleStartedAt\":");
    w.number(s.idleStartedAt);
    w.raw(",\"lastHeartbeat\":");
    w.number(s.lastHeartbeat);
    w.raw(",\"steamRunning\":");
    w.boolean(s.steamRunning);
    w.raw(",\"steamPath\":");
    w.text(s.steamPath);
    w.raw(",\"idleError\":");
    w.text(s.idleError);
    w.raw(",\"favorites\":");
    w.appids(s.favorites);
    w.raw(",\"logs\":");
    w.list(s.logs, [&w](const LogEntry& e) { w.log(e); });
    if (revision) {
        w.raw(",\"gamesRevision\":");
        w.number(revision->current);
    }
    w.raw("}");
    return out;
}

}  // namespace

std::string encode_status(const AppStatus& s) {
    return encode_status_with(s, nullptr);
}

std::string status_json(SharedState& state, std::optional<std::uint64_t> held_games_revision) {
    auto revision_of = [&](const EncodedGames& encoded) -> std::optional<GamesRevision> {
        if (!held_games_revision) return std::nullopt;
        return GamesRevision{encoded.revision, *held_games_revision == encoded.revision};
    };
    AppStatus copy;
    std::shared_ptr<const EncodedGames> cached;
    {
        std::lock_guard lock(state.mutex);
        AppStatus& live = state.inner.app_status;
        cached = state.encoded_games;
        if (cached && cached->games == live.games) {
            // Copy everything but the list: it is set aside for the copy and
            // put back before anyone else can look.
            std::vector<GameInfo> games;
            games.swap(live.games);
            copy = live;
            live.games.swap(games);
        } else {
            cached.reset();
            copy = live;
        }
    }
    if (cached) return encode_status_with(copy, &cached->json, revision_of(*cached));

    auto fresh = std::make_shared<EncodedGames>();
    fresh->json = encode_games(copy.games);
    fresh->games = std::move(copy.games);
    {
        std::lock_guard lock(state.mutex);
        fresh->revision = ++state.games_revisions;
        state.encoded_games = fresh;
    }
    return encode_status_with(copy, &fresh->json, revision_of(*fresh));
}

}  // namespace tw
