/* The boundary between the program and its window shell.
 *
 * The shell (window, page, invoke bridge, local-file protocol, tray,
 * single-instance guard) is a separate module per platform. The program gives
 * it a configuration and a set of callbacks; the shell gives back a set of
 * operations. Only plain C types cross the boundary, so a shell can be built
 * with any toolkit and loaded at run time (Linux: libtarn-wick-shell.so,
 * loaded with dlopen only in application mode).
 *
 * Threads: every callback runs on the shell's main thread, and every
 * operation must be called there, except `exit_app` and `run_on_main`, which
 * any thread may call. Texts are UTF-8 and NUL-terminated. */
#ifndef TW_SHELL_API_H
#define TW_SHELL_API_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TW_SHELL_ABI_VERSION 3u
/* The name of the module's entry point, of type tw_shell_run_fn. */
#define TW_SHELL_ENTRY "tw_shell_run"

/* Receives a text; the text is only valid during the call. */
typedef void (*tw_shell_sink)(void* ctx, const char* text, size_t len);

typedef struct tw_shell_tray_item {
    const char* id;    /* handed back to tray_menu when the item is chosen */
    const char* label; /* the text shown in the menu */
    /* Non-zero: a click on the tray icon itself chooses this item, as far as
     * the platform's tray delivers such clicks. */
    int activate_on_click;
} tw_shell_tray_item;

/* What the shell offers the program; valid from `startup` until the shell
 * returns. */
typedef struct tw_shell_ops {
    void* shell;
    /* Shows the main window without restoring it from the minimised state
     * and without moving or resizing it. Does nothing once it is gone. */
    void (*show_window)(void* shell);
    /* Gives the main window the keyboard focus, unless it is minimised. */
    void (*focus_window)(void* shell);
    void (*hide_window)(void* shell);
    /* Ends the event loop; the shell then returns `code`. Any thread. */
    void (*exit_app)(void* shell, int code);
    /* Admits a folder and everything below it to the local-file protocol.
     * Returns 0 on success. */
    int (*allow_asset_root)(void* shell, const char* folder);
    /* Builds the tray icon with a menu of the given items, in order.
     * Returns 0 on success; otherwise passes the reason to `error`. */
    int (*create_tray)(void* shell, const tw_shell_tray_item* items, size_t count,
                       tw_shell_sink error, void* error_ctx);
    /* From now on a close request on the main window goes to
     * `close_requested` first. */
    void (*hook_close)(void* shell);
    /* The tray's status text (its tooltip); an empty text clears it. */
    void (*set_tray_status)(void* shell, const char* text);
    /* Greys the tray menu item with this id out (0) or enables it again. */
    void (*set_tray_item_enabled)(void* shell, const char* id, int enabled);
    /* Non-zero while a tray host shows the icon. */
    int (*tray_available)(void* shell);
    /* A desktop notification; a newer one with the same id replaces it
     * where the desktop allows. Returns 0 when it was handed to the system. */
    int (*notify)(void* shell, const char* id, const char* title, const char* body);
    /* Non-zero while the main window is shown and not minimised. */
    int (*window_visible)(void* shell);
    /* Runs fn(ctx) on the shell's main thread soon; any thread may call it.
     * Calls made once the shell has returned are never run. */
    void (*run_on_main)(void* shell, void (*fn)(void* ctx), void* ctx);
    /* Gives the tray menu item with this id a new text (after a change of
     * the program's language). */
    void (*set_tray_item_label)(void* shell, const char* id, const char* label);
} tw_shell_ops;

typedef struct tw_shell_config {
    unsigned abi_version; /* TW_SHELL_ABI_VERSION */
    const char* app_id;   /* single-instance key, e.g. "com.tarnwick.app" */
    const char* product_name;
    const char* version;
    const char* window_label;
    const char* window_title;
    int width, height;         /* initial size, logical pixels */
    int min_width, min_height; /* minimum size */
    /* Non-zero when the process runs under a WebDriver: automation on, no
     * single-instance guard. */
    int automation;
    /* The program's per-user data folder (may be empty). The Windows shell
     * keeps the browser's profile in "WebView2" under the local application
     * data (%LOCALAPPDATA%\<product_name>), inside this folder only when
     * the system names no local folder. */
    const char* data_folder;
    /* Non-zero: the window is created hidden and shown only when the
     * program asks for it (started into the tray). */
    int start_hidden;
    /* The language of the program's texts, "zh-CN" or "en" (may be empty):
     * the Windows shell gives it to WebView2 as the browser's language. */
    const char* language;
    /* Windows: the message boxes for a missing WebView2 runtime and a
     * missing WebView2Loader.dll, in the program's language (may be NULL:
     * the shell's own zh-CN texts). */
    const char* runtime_missing_text;
    const char* loader_missing_text;
} tw_shell_config;

typedef struct tw_shell_callbacks {
    void* user;
    /* Called once, after the main window exists and its page has started to
     * load, before the first page call is delivered. Returns 0 on success;
     * otherwise the application does not start (the program keeps the
     * reason). */
    int (*startup)(void* user, const tw_shell_ops* ops);
    /* Runs the page's command `name` with its JSON arguments. Calls `reply`
     * exactly once before returning: with JSON text when it returns non-zero,
     * with an error text when it returns 0. */
    int (*invoke)(void* user, const char* name, const char* args_json, tw_shell_sink reply,
                  void* reply_ctx);
    /* Another start of the program was handed over to this instance. */
    void (*second_instance)(void* user);
    /* A tray menu item was chosen. */
    void (*tray_menu)(void* user, const char* id);
    /* The user asked to close the main window. Non-zero cancels the close. */
    int (*close_requested)(void* user);
    /* A request of "tarn-wick idle / stop / status" that came over the
     * single-instance channel from a process of the same user: one line of
     * text, at most 64 KiB (longer ones the shell refuses itself). Calls
     * `reply` exactly once before returning, with the answer line. May be
     * empty: the shell then answers no requests. */
    void (*channel_request)(void* user, const char* request, size_t len, tw_shell_sink reply,
                            void* reply_ctx);
} tw_shell_callbacks;

/* Runs the shell until the application ends. Returns the exit code that
 * exit_app gave (0 when this start was handed over to a running instance);
 * returns -1 after passing the reason to `error` when the shell cannot be
 * built or run, or when `startup` failed. */
typedef int (*tw_shell_run_fn)(const tw_shell_config* config, const tw_shell_callbacks* callbacks,
                               tw_shell_sink error, void* error_ctx);

#ifdef __cplusplus
}
#endif

#endif /* TW_SHELL_API_H */
