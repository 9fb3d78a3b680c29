// The English catalogue. Terms, used the same way everywhere: "idle" and
// "idling" (what the program does to a game), "library" (the user's Steam
// games), "favourites", "run log", "play time", "Steam client". British
// spelling. How to add a message: messages.h.
#include <iterator>

#include "messages.h"

namespace tw {

namespace {

// Holds the English wording as a constant table that pairs message ids with text, and hands it out
// as a read-only view through one accessor. The rows hold templates: a name in braces, such as
// {count}, marks where a value goes, and nothing here fills it in. Those names must match the ones
// in the Chinese table, because the same id carries the same names in both. Some rows are
// fragments meant to be joined, so their leading and trailing spaces count: notify_more_games
// starts with a space, and notify_steam_closed_body ends with one before the sentence that
// follows.
constexpr MessageText kTexts[] = {
    // The tray
    {Msg::tray_start, "Start idling"},
    {Msg::tray_stop, "Stop idling"},
    {Msg::tray_show, "Open Tarn Wick"},
    {Msg::tray_quit, "Quit"},
    {Msg::tray_tooltip_idle, "Tarn Wick · games idling: {games} · {time}"},
    {Msg::tray_tooltip_stopped, "Tarn Wick · not idling"},
    {Msg::idle_time_under_minute, "under 1 min"},
    {Msg::idle_time_minutes, "{minutes} min"},
    {Msg::idle_time_hours_minutes, "{hours} h {minutes} min"},
    {Msg::window_title, "Tarn Wick · play time console"},
    // Durations of the settings' limits
    {Msg::duration_minutes, "{minutes} min"},
    {Msg::duration_hours, "{hours} h"},
    {Msg::duration_hours_minutes, "{hours} h {minutes} min"},
    // The run log: the library and the Steam client
    {Msg::log_library_failed, "Could not read the library: {error}"},
    {Msg::log_no_steam_client, "No Steam client found. Open Steam and log in first"},
    {Msg::log_steam_found, "Steam client found; games: {count}"},
    {Msg::log_reading_library, "Reading the library from this computer..."},
    {Msg::log_games_read, "Games read: {count}"},
    {Msg::log_steam_started, "The Steam client has started"},
    {Msg::log_steam_closed, "The Steam client has closed; idling stopped"},
    {Msg::log_sandboxed_client,
     "The Steam client on this computer is the {kind} version, which runs in a sandbox "
     "that this program cannot reach, so it cannot idle. Use the Steam client from your "
     "distribution's packages or from the Steam website instead"},
    {Msg::log_playtime_failed,
     "Could not read play time: localconfig.vdf {reason}; keeping the play time read last"},
    {Msg::playtime_too_large, "is larger than 256 MB"},
    {Msg::playtime_invalid_utf8, "has a game record with invalid UTF-8"},
    {Msg::playtime_torn, "is incomplete (Steam may be writing it)"},
    {Msg::playtime_malformed, "is malformed"},
    {Msg::error_no_games, "No games found (the Steam library may be empty, or the path is wrong)"},
    // The run log: idling
    {Msg::log_steam_not_running, "The Steam client is not running, so nothing can idle"},
    {Msg::error_steam_not_running, "The Steam client is not running. Open Steam and log in first"},
    {Msg::log_library_missing, "{file} not found (install any Steam game first)"},
    {Msg::advice_library_linux,
     "Tip: the installed games may all be Windows games run through the compatibility "
     "layer (Proton), which ship only steam_api64.dll. Install any native Linux game that "
     "uses Steamworks to get libsteam_api.so; it works for every AppID"},
    {Msg::advice_library_windows,
     "Tip: install any Steam game that uses Steamworks to get steam_api64.dll; it works "
     "for every AppID"},
    {Msg::error_library_missing, "Steamworks library not found. Install any Steam game first"},
    {Msg::log_start_failed, "AppID {appid} failed to start: {error}"},
    {Msg::log_idle_started, "Started idling AppID {appid}"},
    {Msg::log_idle_restarted, "Started idling AppID {appid} again"},
    {Msg::log_all_stopped, "Stopped idling all games ({count})"},
    {Msg::log_idle_stopped, "Stopped idling AppID {appid}"},
    {Msg::log_data_cleared, "Local settings cleared"},
    {Msg::error_steam_closed, "The Steam client has closed. Open it again"},
    {Msg::log_init_retry,
     "AppID {appid} failed to initialise; retrying in {seconds} s (attempt {attempt}): {error}"},
    {Msg::log_init_gave_up,
     "AppID {appid} still failed to initialise (retries: {attempts}); gave up idling it: "
     "{error}"},
    {Msg::log_worker_exited, "AppID {appid}: the idle process exited: {error}"},
    {Msg::log_worker_ready, "AppID {appid} initialised Steamworks through {entry}"},
    {Msg::worker_exit_code, "exit code {code}"},
    {Msg::log_idle_cap,
     "Steam counts at most {limit} games at once: started the first {room} in the list; "
     "not started: {left_out}"},
    {Msg::log_idle_cap_running,
     "Steam counts at most {limit} games at once, and {running} already idle: started the "
     "first {room} in the list; not started: {left_out}"},
    {Msg::log_past_playtime_limit, "Play time has reached {hours} h; not idling AppID {appids}"},
    {Msg::log_duration_limit_stop,
     "Idled for {duration} (the set time); stopped idling AppID {appid}"},
    {Msg::log_playtime_limit_stop, "AppID {appid} play time has reached {hours} h; stopped idling"},
    {Msg::log_duration_limit_no_resume, "Idled for {duration} (the set time); not resuming idling"},
    {Msg::log_resume, "Resuming idling from last time (games: {count})"},
    {Msg::log_resume_steam_started,
     "The Steam client has started; resuming idling (games: {count})"},
    {Msg::log_resume_waiting, "Idling resumes once the Steam client starts (games: {count})"},
    {Msg::log_resume_login_wait,
     "The Steam client is not logged in yet; idling resumes after the login (games: {count}; "
     "waiting at most {seconds} s)"},
    {Msg::log_select_first, "Tick at least one game first"},
    {Msg::log_start_from_tray_failed, "Could not start idling: {error}"},
    {Msg::log_no_tray, "No system tray found; the window is shown"},
    {Msg::log_notify_failed, "Could not show a desktop notification: {title}"},
    // The run log: files
    {Msg::log_config_kept, "The unreadable configuration file was kept as {path}"},
    {Msg::log_config_not_kept, "The unreadable configuration file could not be kept: {error}"},
    {Msg::log_config_save_failed, "Could not save the configuration: {error}"},
    {Msg::log_settings_kept, "The unreadable settings file was kept as {path}"},
    {Msg::log_settings_not_kept, "The unreadable settings file could not be kept: {error}"},
    {Msg::log_package_install,
     "The program's files belong to the package {package} and are not removed; to remove "
     "them, run \"{command}\""},
    // Settings
    {Msg::error_settings_unavailable, "Settings are not available"},
    {Msg::error_settings_not_object, "The settings must be an object"},
    {Msg::error_setting_invalid, "Invalid setting: {key}"},
    {Msg::error_setting_count_range, "{label} must be a whole number from 0 to {max}"},
    {Msg::setting_stop_after_minutes, "Idle time limit (minutes)"},
    {Msg::setting_stop_at_hours, "Play time limit per game (hours)"},
    {Msg::error_autostart_change, "Could not change starting with the system: {error}"},
    {Msg::error_settings_save, "Could not save the settings: {error}"},
    // Notifications
    {Msg::notify_more_games, " and others (games: {count})"},
    {Msg::notify_steam_closed_title, "The Steam client has closed"},
    {Msg::notify_steam_closed_body, "Stopped idling (games: {count}). "},
    {Msg::notify_steam_closed_resumes, "Idling resumes when Steam opens again."},
    {Msg::notify_steam_closed_reopen, "Open Steam again and log in."},
    {Msg::notify_worker_failed_title, "An idle process has exited"},
    {Msg::notify_worker_failed_game, "{game}: {error}"},
    {Msg::notify_worker_failed_separator, "; "},
    {Msg::notify_time_limit_title, "Idle time limit reached"},
    {Msg::notify_time_limit_duration,
     "Idled for {duration} (the set time); stopped idling: {games}"},
    {Msg::notify_time_limit_playtime,
     "Play time has reached {hours} h (the set limit); stopped idling: {games}"},
    {Msg::notify_game_separator, ", "},
    // The command line
    {Msg::help_text,
     "{version}\n"
     "Idles games on the Steam client that is running and logged in on this computer,\n"
     "so that their play time grows.\n"
     "\n"
     "Usage: tarn-wick [options]\n"
     "       tarn-wick command [arguments]\n"
     "  --hidden     start without the window, in the tray only\n"
     "  --version    show the version\n"
     "  --help, -h   show this help\n"
     "\n"
     "A second start only opens the window of the copy already running.\n"
     "\n"},
    {Msg::help_commands,
     "Commands:\n"
     "  list [--installed] [--favorites] [--json]\n"
     "               list the library: AppID, installed or not, play time, name\n"
     "               (--json: one JSON object per line)\n"
     "  idle APPID... [--for DURATION] [--until-hours HOURS]\n"
     "               idle these games: handed to the running Tarn Wick, or idled\n"
     "               here in the terminal when none runs\n"
     "               (DURATION as 90m, 2h or 2h30m; Ctrl+C ends it)\n"
     "  stop [APPID...]\n"
     "               make the running Tarn Wick stop idling (all games without AppIDs)\n"
     "  status [--json]\n"
     "               the running Tarn Wick's state: games idling, time idled,\n"
     "               whether Steam runs\n"
     "Exit codes: 0 done, 1 no game could idle, 2 bad arguments, 3 no Steam client,\n"
     "            4 no Tarn Wick running\n"},
    {Msg::list_header_installed, "Installed"},
    {Msg::list_header_playtime, "Play time"},
    {Msg::list_header_name, "Name"},
    {Msg::list_yes, "yes"},
    {Msg::list_no, "no"},
    {Msg::list_no_steam_folder,
     "No Steam folder found: the Steam client seems not to be installed on this computer"},
    {Msg::log_exit_error, "The program ended with an error: {error}"},
    // Goals and the schedule
    {Msg::goal_hours_stop, "{game}: play time has reached the goal of {hours} h; stopped idling"},
    {Msg::goal_hours_skip,
     "{game}: play time has already reached the goal of {hours} h; not starting it"},
    {Msg::goal_idle_stop, "{game}: idled for the goal of {minutes} min; stopped idling"},
    {Msg::goal_idle_skip, "{game}: already idled for the goal of {minutes} min; not starting it"},
    {Msg::goal_progress_hours, "{played} / {target} h"},
    {Msg::goal_progress_minutes, "{idled} / {target} min"},
    {Msg::error_goal_format, "A game goal is not in the right format"},
    {Msg::error_goal_target_hours, "The play-time goal (hours) must be a number from 0 to 1000000"},
    {Msg::error_goal_max_idle,
     "The longest idling time (minutes) must be a whole number from 0 to 10000000"},
    {Msg::error_goal_idled_negative, "The time idled (minutes) cannot be negative"},
    {Msg::notify_goal_title, "Game goal reached"},
    {Msg::notify_goal_separator, "; "},
    {Msg::error_window_format, "A schedule window is not in the right format"},
    {Msg::error_window_no_day, "A schedule window needs at least one day"},
    {Msg::error_window_day_range, "A schedule window's days can only be 1 (Monday) to 7 (Sunday)"},
    {Msg::error_window_start,
     "A schedule window's start time should be written as hours:minutes, e.g. 18:00"},
    {Msg::error_window_end,
     "A schedule window's end time should be written as hours:minutes, e.g. 18:00"},
    {Msg::error_windows_not_list, "The schedule windows must be a list"},
    {Msg::error_windows_too_many, "The schedule can have at most {max} windows"},
    {Msg::log_schedule_start, "A scheduled idling window has begun"},
    {Msg::log_schedule_already_idling, "Already idling, so the schedule starts nothing more"},
    {Msg::log_schedule_waiting,
     "Waiting for the Steam client to start, then idling on schedule (games: {count})"},
    {Msg::log_schedule_end, "The scheduled idling window has ended"},
    {Msg::log_schedule_end_stop, "The scheduled idling window has ended; stopping idling"},
    // The command line: the running program's answers
    {Msg::cli_missing_value, "{option} needs a value"},
    {Msg::cli_unknown_argument, "{command} does not take the argument “{arg}”"},
    {Msg::cli_invalid_appid, "“{arg}” is not a valid AppID"},
    {Msg::cli_bad_duration, "--for takes a duration written as 90m, 2h or 2h30m"},
    {Msg::cli_bad_until_hours, "--until-hours takes a number of hours above 0, e.g. 20 or 12.5"},
    {Msg::cli_idle_needs_appid, "idle needs at least one AppID"},
    {Msg::cli_start_failed, "Could not start idling: {error}"},
    {Msg::cli_already_idling, "These games are idling already: {appids}"},
    {Msg::cli_handed_over, "Handed to the running Tarn Wick to idle: {appids}"},
    {Msg::cli_over_cap,
     "Steam counts at most {max} games at a time; the rest will not start (games: {left_out})"},
    {Msg::cli_for_minutes, "Each game stops after idling for {minutes} min"},
    {Msg::cli_until_hours, "Each game stops when its play time reaches {hours} h"},
    {Msg::cli_see_run_log, "See how it went in Tarn Wick's run log, or with tarn-wick status"},
    {Msg::cli_nothing_idling, "No games are idling"},
    {Msg::cli_stop_failed, "Could not stop idling: {error}"},
    {Msg::cli_stopped, "Stopped idling: {appids}"},
    {Msg::cli_not_idling, "Not idling: {appids}"},
    {Msg::cli_not_for_running, "This command cannot be handed to the running program"},
    {Msg::status_steam_running, "Steam client: running"},
    {Msg::status_steam_not_running, "Steam client: not running"},
    {Msg::status_not_idling, "Idling: not started"},
    {Msg::status_idling, "Idling: games: {count}, for {time}"},
    {Msg::cli_waiting_login, "Waiting for the Steam client to log in..."},
    {Msg::cli_steam_closed, "The Steam client has closed"},
    {Msg::cli_idle_not_ended, "The idling processes did not end in time"},
    {Msg::cli_no_running_copy, "No Tarn Wick is running"},
    {Msg::cli_bad_answer, "The running Tarn Wick gave an invalid answer: {error}"},
    {Msg::cli_still_starting, "The running Tarn Wick is still starting; try again shortly"},
    {Msg::log_request_refused, "Refused a command-line request: {error}"},
    // The command line: requests and answers between copies
    {Msg::proto_request_too_long, "The request is too long"},
    {Msg::proto_request_not_one_line, "The request should be a single line"},
    {Msg::proto_request_not_object, "The request is not a JSON object"},
    {Msg::proto_answer_too_long, "The answer is too long"},
    {Msg::proto_answer_not_one_line, "The answer should be a single line"},
    {Msg::proto_answer_not_object, "The answer is not a JSON object"},
    {Msg::proto_no_appids, "The request has no appids array"},
    {Msg::proto_too_many_appids, "The request has too many AppIDs"},
    {Msg::proto_bad_appid, "The request has an invalid AppID: {value}"},
    {Msg::proto_no_command, "The request has no command"},
    {Msg::proto_bad_field, "The request's {field} is invalid"},
    {Msg::proto_unknown_request, "Unknown request “{name}”"},
    {Msg::proto_answer_incomplete, "The answer lacks code, out or err"},
    {Msg::proto_answer_bad_code, "The answer's code is invalid"},
    // Windows message boxes
    {Msg::box_runtime_missing,
     "Tarn Wick needs the Microsoft Edge WebView2 Runtime to open its window, but it was not "
     "found on this computer.\n\n"
     "Install the Evergreen WebView2 Runtime from Microsoft's download page, then start Tarn "
     "Wick again:\n"
     "https://developer.microsoft.com/microsoft-edge/webview2/"},
    {Msg::box_loader_missing,
     "WebView2Loader.dll was not found: it belongs in the same folder as Tarn Wick.exe.\n\n"
     "Unpack or install the whole of Tarn Wick again. Opening the window also needs the "
     "Microsoft Edge WebView2 Runtime:\n"
     "https://developer.microsoft.com/microsoft-edge/webview2/"},
};

}  // namespace

// Gives callers a view of the table, not a copy, so a call costs no allocation. The view stays
// valid until the program ends because a namespace-scope array has static storage. As the array is
// constexpr, its contents are fixed at compile time, and a call made while other globals are still
// being initialised already sees the full table. The array itself has internal linkage, which
// makes this function the way in from other source files and lets the Chinese catalogue reuse the
// name kTexts without a clash at link time.
std::span<const MessageText> catalogue_en() {
    // The array converts implicitly to a span that takes its length from the array type, so adding
    // or removing a row needs no count changed here. Wording has its own traps: adjacent literals
    // are joined with nothing between them, so a split sentence needs its space inside one of the
    // pieces, as in "sandbox " followed by "that". Counts are phrased as "games: {count}", which
    // reads correctly for 1 as well as 5 without a plural form. Limits typed as digits, such as
    // 256 MB or 1000000, don't follow a change of the limit in code, unlike {max}.
    return kTexts;
}

}  // namespace tw
