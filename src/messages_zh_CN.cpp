// The zh-CN catalogue: the program's texts as first written. How to add a
// message: messages.h.
#include <iterator>

#include "messages.h"

namespace tw {

namespace {

// Supplies the Chinese wording for the same message ids as the English table, in the same
// grouping, and exposes it through a matching accessor. Placeholder names in braces stay in
// English and must be kept letter for letter; only the words around them are translated. Spacing
// differs on purpose from the English rows: Chinese full stops and list marks need no space after
// them, so notify_steam_closed_body ends at its full stop and notify_game_separator is a single
// mark. Joining code therefore has to take separators from the catalogue instead of adding its
// own.
constexpr MessageText kTexts[] = {
    // The tray
    {Msg::tray_start, "开始挂机"},
    {Msg::tray_stop, "停止挂机"},
    {Msg::tray_show, "打开控制台"},
    {Msg::tray_quit, "退出"},
    {Msg::tray_tooltip_idle, "Tarn Wick · 挂机中 {games} 个游戏 · {time}"},
    {Msg::tray_tooltip_stopped, "Tarn Wick · 未开始"},
    {Msg::idle_time_under_minute, "不到 1 分钟"},
    {Msg::idle_time_minutes, "{minutes} 分钟"},
    {Msg::idle_time_hours_minutes, "{hours} 小时 {minutes} 分钟"},
    {Msg::window_title, "Tarn Wick · 挂时长控制台"},
    // Durations of the settings' limits
    {Msg::duration_minutes, "{minutes} 分钟"},
    {Msg::duration_hours, "{hours} 小时"},
    {Msg::duration_hours_minutes, "{hours} 小时 {minutes} 分钟"},
    // The run log: the library and the Steam client
    {Msg::log_library_failed, "读取库存失败: {error}"},
    {Msg::log_no_steam_client, "未检测到 Steam 客户端，请先打开并登录 Steam"},
    {Msg::log_steam_found, "已检测到 Steam 客户端，游戏 {count} 个"},
    {Msg::log_reading_library, "正在从本地读取游戏库存..."},
    {Msg::log_games_read, "读取到 {count} 个游戏"},
    {Msg::log_steam_started, "检测到 Steam 客户端已启动"},
    {Msg::log_steam_closed, "检测到 Steam 客户端已关闭，停止挂机"},
    {Msg::log_sandboxed_client,
     "这台电脑上的 Steam 客户端是 {kind} 版，运行在沙盒中，本程序无法连接到它，挂机无法进行；"
     "请改用发行版软件包或 Steam 官网安装的 Steam 客户端"},
    {Msg::log_playtime_failed, "读取游戏时长失败: localconfig.vdf {reason}，沿用上次读到的时长"},
    {Msg::playtime_too_large, "文件超过 256 MB"},
    {Msg::playtime_invalid_utf8, "游戏记录含有无效的 UTF-8"},
    {Msg::playtime_torn, "文件不完整（Steam 可能正在写入）"},
    {Msg::playtime_malformed, "文件格式有误"},
    {Msg::error_no_games, "未找到游戏（Steam 库存可能为空或路径不对）"},
    // The run log: idling
    {Msg::log_steam_not_running, "Steam 客户端未运行，无法挂机"},
    {Msg::error_steam_not_running, "Steam 客户端未运行，请先打开并登录 Steam"},
    {Msg::log_library_missing, "未找到 {file}（请先安装任意一款 Steam 游戏）"},
    {Msg::advice_library_linux,
     "提示：已安装的游戏可能都是通过兼容层（Proton）运行的 Windows 游戏，只带有 "
     "steam_api64.dll；安装任意一款使用 Steamworks 的 Linux 原生游戏即可获得 "
     "libsteam_api.so，它可用于所有 AppID"},
    {Msg::advice_library_windows,
     "提示：安装任意一款使用 Steamworks 的 Steam 游戏即可获得 steam_api64.dll，"
     "它可用于所有 AppID"},
    {Msg::error_library_missing, "未找到 Steamworks 库，请先安装任意一款 Steam 游戏"},
    {Msg::log_start_failed, "AppID {appid} 启动失败: {error}"},
    {Msg::log_idle_started, "已开始挂机 AppID {appid}"},
    {Msg::log_idle_restarted, "重新开始挂机 AppID {appid}"},
    {Msg::log_all_stopped, "已停止全部挂机（{count} 个游戏）"},
    {Msg::log_idle_stopped, "已停止挂机 AppID {appid}"},
    {Msg::log_data_cleared, "本地配置已清除"},
    {Msg::error_steam_closed, "Steam 客户端已关闭，请重新打开"},
    {Msg::log_init_retry,
     "AppID {appid} 初始化失败，{seconds} 秒后重试（第 {attempt} 次）: {error}"},
    {Msg::log_init_gave_up, "AppID {appid} 重试 {attempts} 次后仍无法初始化，放弃挂机: {error}"},
    {Msg::log_worker_exited, "AppID {appid} 挂机进程已退出: {error}"},
    {Msg::log_worker_ready, "AppID {appid} 已通过 {entry} 初始化 Steamworks"},
    {Msg::worker_exit_code, "退出码 {code}"},
    {Msg::log_idle_cap,
     "Steam 最多同时计 {limit} 个游戏，只启动列表中的前 {room} 个，其余 {left_out} 个未启动"},
    {Msg::log_idle_cap_running,
     "Steam 最多同时计 {limit} 个游戏，已有 {running} 个在挂机，只启动列表中的前 {room} "
     "个，其余 {left_out} 个未启动"},
    {Msg::log_past_playtime_limit, "游戏时长已达 {hours} 小时，不开始挂机 AppID {appids}"},
    {Msg::log_duration_limit_stop, "已挂机 {duration}（设定时长），停止挂机 AppID {appid}"},
    {Msg::log_playtime_limit_stop, "AppID {appid} 游戏时长已达 {hours} 小时，停止挂机"},
    {Msg::log_duration_limit_no_resume, "已挂机 {duration}（设定时长），不再恢复挂机"},
    {Msg::log_resume, "恢复上次挂机的 {count} 个游戏"},
    {Msg::log_resume_steam_started, "Steam 客户端已启动，恢复挂机 {count} 个游戏"},
    {Msg::log_resume_waiting, "等待 Steam 客户端启动后恢复挂机 {count} 个游戏"},
    {Msg::log_resume_login_wait,
     "Steam 客户端尚未登录，等待登录后恢复挂机 {count} 个游戏（最多 {seconds} 秒）"},
    {Msg::log_select_first, "请先勾选至少一个游戏"},
    {Msg::log_start_from_tray_failed, "开始挂机失败: {error}"},
    {Msg::log_no_tray, "未找到系统托盘，已显示窗口"},
    {Msg::log_notify_failed, "无法显示桌面通知：{title}"},
    // The run log: files
    {Msg::log_config_kept, "无法读取的配置文件已保留为 {path}"},
    {Msg::log_config_not_kept, "无法读取的配置文件未能保留: {error}"},
    {Msg::log_config_save_failed, "保存配置失败: {error}"},
    {Msg::log_settings_kept, "无法读取的设置文件已保留为 {path}"},
    {Msg::log_settings_not_kept, "无法读取的设置文件未能保留: {error}"},
    {Msg::log_package_install,
     "程序文件属于软件包 {package}，不会被删除；如需删除请运行 \"{command}\""},
    // Settings
    {Msg::error_settings_unavailable, "设置不可用"},
    {Msg::error_settings_not_object, "设置必须是一个对象"},
    {Msg::error_setting_invalid, "设置项无效: {key}"},
    {Msg::error_setting_count_range, "{label}必须是 0 到 {max} 之间的整数"},
    {Msg::setting_stop_after_minutes, "挂机时长上限（分钟）"},
    {Msg::setting_stop_at_hours, "单个游戏时长上限（小时）"},
    {Msg::error_autostart_change, "无法更改开机自启动: {error}"},
    {Msg::error_settings_save, "无法保存设置: {error}"},
    // Notifications
    {Msg::notify_more_games, "等 {count} 个游戏"},
    {Msg::notify_steam_closed_title, "Steam 客户端已关闭"},
    {Msg::notify_steam_closed_body, "已停止挂机（{count} 个游戏）。"},
    {Msg::notify_steam_closed_resumes, "Steam 重新打开后将自动恢复挂机。"},
    {Msg::notify_steam_closed_reopen, "请重新打开并登录 Steam。"},
    {Msg::notify_worker_failed_title, "挂机进程已退出"},
    {Msg::notify_worker_failed_game, "{game}：{error}"},
    {Msg::notify_worker_failed_separator, "；"},
    {Msg::notify_time_limit_title, "已达到挂机时长上限"},
    {Msg::notify_time_limit_duration, "已挂机 {duration}（设定时长），已停止挂机：{games}"},
    {Msg::notify_time_limit_playtime, "游戏时长已达 {hours} 小时（设定上限），已停止挂机：{games}"},
    {Msg::notify_game_separator, "、"},
    // The command line
    {Msg::help_text,
     "{version}\n"
     "借用本地已登录的 Steam 客户端挂游戏时长。\n"
     "\n"
     "用法: tarn-wick [选项]\n"
     "      tarn-wick 命令 [参数]\n"
     "  --hidden     启动时不显示窗口，只在托盘中运行\n"
     "  --version    显示版本号\n"
     "  --help, -h   显示本帮助\n"
     "\n"
     "再次启动时只会打开已在运行的窗口。\n"
     "\n"},
    {Msg::help_commands,
     "命令:\n"
     "  list [--installed] [--favorites] [--json]\n"
     "               列出游戏库：AppID、是否已安装、游戏时长、名称\n"
     "               （--json：每行一个 JSON 对象）\n"
     "  idle APPID... [--for 时长] [--until-hours 小时]\n"
     "               挂机这些游戏：交给正在运行的 Tarn Wick，没有时在前台挂机\n"
     "               （时长写成 90m、2h 或 2h30m；Ctrl+C 结束）\n"
     "  stop [APPID...]\n"
     "               让正在运行的 Tarn Wick 停止挂机（不给 AppID 时停止全部）\n"
     "  status [--json]\n"
     "               正在运行的 Tarn Wick 的状态：挂机的游戏、已挂时长、Steam 是否运行\n"
     "退出码: 0 完成，1 没有游戏能挂机，2 参数错误，3 没有 Steam 客户端，\n"
     "        4 没有正在运行的 Tarn Wick\n"},
    {Msg::list_header_installed, "已安装"},
    {Msg::list_header_playtime, "游戏时长"},
    {Msg::list_header_name, "名称"},
    {Msg::list_yes, "是"},
    {Msg::list_no, "否"},
    {Msg::list_no_steam_folder, "找不到 Steam 文件夹：这台电脑上似乎没有安装 Steam 客户端"},
    {Msg::log_exit_error, "程序因错误退出：{error}"},
    // Goals and the schedule
    {Msg::goal_hours_stop, "{game} 游戏时长已达目标 {hours} 小时，停止挂机"},
    {Msg::goal_hours_skip, "{game} 游戏时长已达目标 {hours} 小时，不再启动"},
    {Msg::goal_idle_stop, "{game} 已挂机满目标 {minutes} 分钟，停止挂机"},
    {Msg::goal_idle_skip, "{game} 已挂机满目标 {minutes} 分钟，不再启动"},
    {Msg::goal_progress_hours, "{played} / {target} 小时"},
    {Msg::goal_progress_minutes, "{idled} / {target} 分钟"},
    {Msg::error_goal_format, "游戏目标的格式不对"},
    {Msg::error_goal_target_hours, "目标游戏时长（小时）必须是 0 到 1000000 之间的数"},
    {Msg::error_goal_max_idle, "最长挂机时间（分钟）必须是 0 到 10000000 之间的整数"},
    {Msg::error_goal_idled_negative, "已挂机时间（分钟）不能是负数"},
    {Msg::notify_goal_title, "已达到游戏目标"},
    {Msg::notify_goal_separator, "；"},
    {Msg::error_window_format, "计划时段的格式不对"},
    {Msg::error_window_no_day, "计划时段至少要选一天"},
    {Msg::error_window_day_range, "计划时段的星期只能是 1（周一）到 7（周日）"},
    {Msg::error_window_start, "计划时段的开始时间应写成 时:分，例如 18:00"},
    {Msg::error_window_end, "计划时段的结束时间应写成 时:分，例如 18:00"},
    {Msg::error_windows_not_list, "计划时段必须是一个列表"},
    {Msg::error_windows_too_many, "计划时段最多 {max} 个"},
    {Msg::log_schedule_start, "计划挂机时段开始"},
    {Msg::log_schedule_already_idling, "已在挂机，计划挂机不再另行开始"},
    {Msg::log_schedule_waiting, "等待 Steam 客户端启动后按计划挂机 {count} 个游戏"},
    {Msg::log_schedule_end, "计划挂机时段结束"},
    {Msg::log_schedule_end_stop, "计划挂机时段结束，停止挂机"},
    // The command line: the running program's answers
    {Msg::cli_missing_value, "{option} 后面缺少值"},
    {Msg::cli_unknown_argument, "{command} 不认识参数 “{arg}”"},
    {Msg::cli_invalid_appid, "“{arg}” 不是有效的 AppID"},
    {Msg::cli_bad_duration, "--for 的时长应写成 90m、2h 或 2h30m"},
    {Msg::cli_bad_until_hours, "--until-hours 应是大于 0 的小时数，例如 20 或 12.5"},
    {Msg::cli_idle_needs_appid, "idle 至少需要一个 AppID"},
    {Msg::cli_start_failed, "开始挂机失败: {error}"},
    {Msg::cli_already_idling, "这些游戏已在挂机: {appids}"},
    {Msg::cli_handed_over, "已交给正在运行的 Tarn Wick 开始挂机: {appids}"},
    {Msg::cli_over_cap, "Steam 最多同时计入 {max} 个游戏，超出的 {left_out} 个不会启动"},
    {Msg::cli_for_minutes, "每个游戏挂机 {minutes} 分钟后停止"},
    {Msg::cli_until_hours, "游戏时长达到 {hours} 小时后停止"},
    {Msg::cli_see_run_log, "结果见 Tarn Wick 的运行日志，或用 tarn-wick status 查看"},
    {Msg::cli_nothing_idling, "当前没有在挂机的游戏"},
    {Msg::cli_stop_failed, "停止挂机失败: {error}"},
    {Msg::cli_stopped, "已停止挂机: {appids}"},
    {Msg::cli_not_idling, "未在挂机: {appids}"},
    {Msg::cli_not_for_running, "这个命令不能交给正在运行的程序"},
    {Msg::status_steam_running, "Steam 客户端: 运行中"},
    {Msg::status_steam_not_running, "Steam 客户端: 未运行"},
    {Msg::status_not_idling, "挂机: 未开始"},
    {Msg::status_idling, "挂机: {count} 个游戏，已 {time}"},
    {Msg::cli_waiting_login, "等待 Steam 客户端登录..."},
    {Msg::cli_steam_closed, "Steam 客户端已关闭"},
    {Msg::cli_idle_not_ended, "挂机进程未能按时结束"},
    {Msg::cli_no_running_copy, "没有正在运行的 Tarn Wick"},
    {Msg::cli_bad_answer, "正在运行的 Tarn Wick 的回答无效: {error}"},
    {Msg::cli_still_starting, "正在运行的 Tarn Wick 还在启动，请稍后再试"},
    {Msg::log_request_refused, "已拒绝命令行请求: {error}"},
    // The command line: requests and answers between copies
    {Msg::proto_request_too_long, "请求过长"},
    {Msg::proto_request_not_one_line, "请求应只有一行"},
    {Msg::proto_request_not_object, "请求不是 JSON 对象"},
    {Msg::proto_answer_too_long, "回答过长"},
    {Msg::proto_answer_not_one_line, "回答应只有一行"},
    {Msg::proto_answer_not_object, "回答不是 JSON 对象"},
    {Msg::proto_no_appids, "请求缺少 appids 数组"},
    {Msg::proto_too_many_appids, "请求中的 AppID 过多"},
    {Msg::proto_bad_appid, "请求中的 AppID 无效: {value}"},
    {Msg::proto_no_command, "请求缺少 command"},
    {Msg::proto_bad_field, "请求中的 {field} 无效"},
    {Msg::proto_unknown_request, "未知的请求 “{name}”"},
    {Msg::proto_answer_incomplete, "回答缺少 code、out 或 err"},
    {Msg::proto_answer_bad_code, "回答中的 code 无效"},
    // Windows message boxes
    {Msg::box_runtime_missing,
     "需要 Microsoft Edge WebView2 运行时才能打开 Tarn Wick 的窗口，但这台电脑上没有找到它。\n\n"
     "请从微软的下载页面安装“常青版”WebView2 运行时，然后重新启动 Tarn Wick：\n"
     "https://developer.microsoft.com/microsoft-edge/webview2/"},
    {Msg::box_loader_missing,
     "找不到 WebView2Loader.dll：它应与 Tarn Wick.exe 位于同一文件夹。\n\n"
     "请重新解压或安装完整的 Tarn Wick。打开窗口还需要 Microsoft Edge WebView2 运行时：\n"
     "https://developer.microsoft.com/microsoft-edge/webview2/"},
};

}  // namespace

// Mirrors the English accessor in signature, so code that picks a language can treat both results
// alike: a span of constant rows over static storage, with nothing to free. The text is written as
// ordinary string literals, whose bytes follow the compiler's execution character set. The build
// must therefore read this source as UTF-8 and keep UTF-8 for literals wherever the text is used
// as UTF-8; with MSVC that takes the /utf-8 option, since its default is the system code page.
// Curly quotes inside the text need no escape, while straight ones, as around {command}, do.
std::span<const MessageText> catalogue_zh_CN() {
    // The span covers every row in the order written above. Rows with equal text keep separate
    // ids, as idle_time_minutes and duration_minutes do, so one can be reworded without touching
    // the other. A fragment has to read well inside its host sentence in each language: with
    // playtime_malformed as {reason}, log_playtime_failed gives "localconfig.vdf is malformed;
    // keeping..." in English, where the fragment brings the verb, while the Chinese fragment names
    // the file's fault as a phrase of its own. Changing a host sentence means rereading its
    // fragments, in both tables.
    return kTexts;
}

}  // namespace tw
