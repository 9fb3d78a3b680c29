// The texts that users see, by message id, in every language the program
// speaks: run-log lines, errors, the tray, notifications, message boxes and
// --help. Each language has one catalogue file, messages_<tag>.cpp, that
// gives every id its text.
//
// Adding a message:
//   1. Add a line X(id, "arg", ...) to TW_MESSAGES below, naming each value
//      that the text takes ({arg} in the text).
//   2. Give the id its text in every catalogue (messages_zh_CN.cpp,
//      messages_en.cpp), with exactly those {arg} names.
//   3. Write tr(Msg::id, {{"arg", value}, ...}) where the literal was.
// test_messages fails while an id lacks a text, a text names other
// arguments than its id, or an id is used nowhere in src/.
//
// Adding a language: a new catalogue file, a Language value (language.h)
// and its entry in catalogue() (messages.cpp).
#pragma once

#include <array>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "language.h"

// X(id, argument names...)
// clang-format off
#define TW_MESSAGES(X)                                                  \
    /* The tray */                                                      \
    X(tray_start)                                                       \
    X(tray_stop)                                                        \
    X(tray_show)                                                        \
    X(tray_quit)                                                        \
    X(tray_tooltip_idle, "games", "time")                               \
    X(tray_tooltip_stopped)                                             \
    X(idle_time_under_minute)                                           \
    X(idle_time_minutes, "minutes")                                     \
    X(idle_time_hours_minutes, "hours", "minutes")                      \
    X(window_title)                                                     \
    /* Durations of the settings' limits */                             \
    X(duration_minutes, "minutes")                                      \
    X(duration_hours, "hours")                                          \
    X(duration_hours_minutes, "hours", "minutes")                       \
    /* The run log: the library and the Steam client */                 \
    X(log_library_failed, "error")                                      \
    X(log_no_steam_client)                                              \
    X(log_steam_found, "count")                                         \
    X(log_reading_library)                                              \
    X(log_games_read, "count")                                          \
    X(log_steam_started)                                                \
    X(log_steam_closed)                                                 \
    X(log_sandboxed_client, "kind")                                     \
    X(log_playtime_failed, "reason")                                    \
    X(playtime_too_large)                                               \
    X(playtime_invalid_utf8)                                            \
    X(playtime_torn)                                                    \
    X(playtime_malformed)                                               \
    X(error_no_games)                                                   \
    /* The run log: idling */                                           \
    X(log_steam_not_running)                                            \
    X(error_steam_not_running)                                          \
    X(log_library_missing, "file")                                      \
    X(advice_library_linux)                                             \
    X(advice_library_windows)                                           \
    X(error_library_missing)                                            \
    X(log_start_failed, "appid", "error")                               \
    X(log_idle_started, "appid")                                        \
    X(log_idle_restarted, "appid")                                      \
    X(log_all_stopped, "count")                                         \
    X(log_idle_stopped, "appid")                                        \
    X(log_data_cleared)                                                 \
    X(error_steam_closed)                                               \
    X(log_init_retry, "appid", "seconds", "attempt", "error")           \
    X(log_init_gave_up, "appid", "attempts", "error")                   \
    X(log_worker_exited, "appid", "error")                              \
    X(log_worker_ready, "appid", "entry")                               \
    X(worker_exit_code, "code")                                         \
    X(log_idle_cap, "limit", "room", "left_out")                        \
    X(log_idle_cap_running, "limit", "running", "room", "left_out")     \
    X(log_past_playtime_limit, "hours", "appids")                       \
    X(log_duration_limit_stop, "duration", "appid")                     \
    X(log_playtime_limit_stop, "appid", "hours")                        \
    X(log_duration_limit_no_resume, "duration")                         \
    X(log_resume, "count")                                              \
    X(log_resume_steam_started, "count")                                \
    X(log_resume_waiting, "count")                                      \
    X(log_resume_login_wait, "count", "seconds")                        \
    X(log_select_first)                                                 \
    X(log_start_from_tray_failed, "error")                              \
    X(log_no_tray)                                                      \
    X(log_notify_failed, "title")                                       \
    /* The run log: files */                                            \
    X(log_config_kept, "path")                                          \
    X(log_config_not_kept, "error")                                     \
    X(log_config_save_failed, "error")                                  \
    X(log_settings_kept, "path")                                        \
    X(log_settings_not_kept, "error")                                   \
    X(log_package_install, "package", "command")                        \
    /* Settings */                                                      \
    X(error_settings_unavailable)                                       \
    X(error_settings_not_object)                                        \
    X(error_setting_invalid, "key")                                     \
    X(error_setting_count_range, "label", "max")                        \
    X(setting_stop_after_minutes)                                       \
    X(setting_stop_at_hours)                                            \
    X(error_autostart_change, "error")                                  \
    X(error_settings_save, "error")                                     \
    /* Notifications */                                                 \
    X(notify_more_games, "count")                                       \
    X(notify_steam_closed_title)                                        \
    X(notify_steam_closed_body, "count")                                \
    X(notify_steam_closed_resumes)                                      \
    X(notify_steam_closed_reopen)                                       \
    X(notify_worker_failed_title)                                       \
    X(notify_worker_failed_game, "game", "error")                       \
    X(notify_worker_failed_separator)                                   \
    X(notify_time_limit_title)                                          \
    X(notify_time_limit_duration, "duration", "games")                  \
    X(notify_time_limit_playtime, "hours", "games")                     \
    X(notify_game_separator)                                            \
    /* The command line */                                              \
    X(help_text, "version")                                             \
    X(help_commands)                                                    \
    X(list_header_installed)                                            \
    X(list_header_playtime)                                             \
    X(list_header_name)                                                 \
    X(list_yes)                                                         \
    X(list_no)                                                          \
    X(list_no_steam_folder)                                             \
    X(log_exit_error, "error")                                          \
    /* Goals and the schedule */                                    \
    X(goal_hours_stop, "game", "hours")                             \
    X(goal_hours_skip, "game", "hours")                             \
    X(goal_idle_stop, "game", "minutes")                            \
    X(goal_idle_skip, "game", "minutes")                            \
    X(goal_progress_hours, "played", "target")                      \
    X(goal_progress_minutes, "idled", "target")                     \
    X(error_goal_format)                                            \
    X(error_goal_target_hours)                                      \
    X(error_goal_max_idle)                                          \
    X(error_goal_idled_negative)                                    \
    X(notify_goal_title)                                            \
    X(notify_goal_separator)                                        \
    X(error_window_format)                                          \
    X(error_window_no_day)                                          \
    X(error_window_day_range)                                       \
    X(error_window_start)                                           \
    X(error_window_end)                                             \
    X(error_windows_not_list)                                       \
    X(error_windows_too_many, "max")                                \
    X(log_schedule_start)                                           \
    X(log_schedule_already_idling)                                  \
    X(log_schedule_waiting, "count")                                \
    X(log_schedule_end)                                             \
    X(log_schedule_end_stop)                                        \
    /* The command line: the running program's answers */           \
    X(cli_missing_value, "option")                                  \
    X(cli_unknown_argument, "command", "arg")                       \
    X(cli_invalid_appid, "arg")                                     \
    X(cli_bad_duration)                                             \
    X(cli_bad_until_hours)                                          \
    X(cli_idle_needs_appid)                                         \
    X(cli_start_failed, "error")                                    \
    X(cli_already_idling, "appids")                                 \
    X(cli_handed_over, "appids")                                    \
    X(cli_over_cap, "max", "left_out")                              \
    X(cli_for_minutes, "minutes")                                   \
    X(cli_until_hours, "hours")                                     \
    X(cli_see_run_log)                                              \
    X(cli_nothing_idling)                                           \
    X(cli_stop_failed, "error")                                     \
    X(cli_stopped, "appids")                                        \
    X(cli_not_idling, "appids")                                     \
    X(cli_not_for_running)                                          \
    X(status_steam_running)                                         \
    X(status_steam_not_running)                                     \
    X(status_not_idling)                                            \
    X(status_idling, "count", "time")                               \
    X(cli_waiting_login)                                            \
    X(cli_steam_closed)                                             \
    X(cli_idle_not_ended)                                           \
    X(cli_no_running_copy)                                          \
    X(cli_bad_answer, "error")                                      \
    X(cli_still_starting)                                           \
    X(log_request_refused, "error")                                 \
    /* The command line: requests and answers between copies */     \
    X(proto_request_too_long)                                       \
    X(proto_request_not_one_line)                                   \
    X(proto_request_not_object)                                     \
    X(proto_answer_too_long)                                        \
    X(proto_answer_not_one_line)                                    \
    X(proto_answer_not_object)                                      \
    X(proto_no_appids)                                              \
    X(proto_too_many_appids)                                        \
    X(proto_bad_appid, "value")                                     \
    X(proto_no_command)                                             \
    X(proto_bad_field, "field")                                     \
    X(proto_unknown_request, "name")                                \
    X(proto_answer_incomplete)                                      \
    X(proto_answer_bad_code)                                        \
    /* Windows message boxes */                                         \
    X(box_runtime_missing)                                              \
    X(box_loader_missing)
// clang-format on

namespace tw {

enum class Msg : std::size_t {
#define TW_MESSAGE_ID(id, ...) id,
    TW_MESSAGES(TW_MESSAGE_ID)
#undef TW_MESSAGE_ID
};

#define TW_MESSAGE_ONE(...) +1
inline constexpr std::size_t kMessageCount = 0 TW_MESSAGES(TW_MESSAGE_ONE);
#undef TW_MESSAGE_ONE

// An id's name and the arguments its text takes.
struct MessageInfo {
    std::string_view name;
    std::array<std::string_view, 4> args;
};
extern const std::array<MessageInfo, kMessageCount> kMessageInfo;

// One catalogue line.
struct MessageText {
    Msg id;
    std::string_view text;
};
// The catalogue of a language, as its file lists it.
std::span<const MessageText> catalogue(Language language);

// A named value for a text.
struct MsgArg {
    std::string_view name;
    std::string value;

    MsgArg(std::string_view n, std::string v) : name(n), value(std::move(v)) {}
    MsgArg(std::string_view n, std::string_view v) : name(n), value(v) {}
    MsgArg(std::string_view n, const char* v) : name(n), value(v) {}
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) MsgArg(std::string_view n, T v)
        : name(n), value(std::to_string(v)) {}
};

// The language that texts are written in from now on (zh-CN until the
// program says otherwise). Any thread.
Language ui_language();
void set_ui_language(Language language);

// The system's language as the program found it at start, which the choice
// "system" follows (zh-CN until set).
Language system_language();
void set_system_language(Language language);

// Makes the choice the language of the program: ui_language() becomes
// resolve_language(choice, system_language()).
void apply_language_choice(LanguageChoice choice);

// The id's text in the language, each {name} replaced by that argument's
// value (a name without an argument stays as it is).
std::string tr_in(Language language, Msg id, std::initializer_list<MsgArg> args = {});
// The same in ui_language().
std::string tr(Msg id, std::initializer_list<MsgArg> args = {});

}  // namespace tw
