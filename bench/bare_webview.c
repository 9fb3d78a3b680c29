/* A bare WebKitGTK window with a minimal page: the yardstick for the
 * program's time from exec to first paint (bench/page_render.mjs), and,
 * given a URL, a plain WebKitGTK window for measuring a page. With --tick
 * its page changes one number each second: the yardstick for what the
 * program's window costs while it shows a running counter
 * (bench/idle_cost.mjs).
 *   bench_bare_webview [--automation] [--tick | URL]
 * Like the program it can be driven by WebKitWebDriver ("--automation"): the
 * driver's session then drives this window's one view. */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"UTF-8\"><title>bare</title></head>"
    "<body><p>Tarn Wick</p></body></html>";

static const char kTickPage[] =
    "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"UTF-8\"><title>bare</title></head>"
    "<body><p>Tarn Wick <span id=\"n\">0</span></p><script>"
    "const n = document.getElementById('n').firstChild; let k = 0;"
    "setInterval(() => { n.data = String(++k); }, 1000);"
    "</script></body></html>";

static WebKitWebView* on_create_web_view(WebKitAutomationSession* session, gpointer view) {
    (void)session;
    return WEBKIT_WEB_VIEW(view);
}

static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session,
                                  gpointer view) {
    (void)context;
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "bare-webview");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), view);
}

static void on_close(WebKitWebView* view, gpointer window) {
    (void)view;
    gtk_widget_destroy(GTK_WIDGET(window));
}

int main(int argc, char** argv) {
    gboolean automation = argc > 1 && strcmp(argv[1], "--automation") == 0;
    const char* url = argc > 1 + automation ? argv[1 + automation] : NULL;
    gboolean tick = url != NULL && strcmp(url, "--tick") == 0;
    if (tick) url = NULL;
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "is-controlled-by-automation", automation, NULL));
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
        g_signal_connect(view, "close", G_CALLBACK(on_close), window);
    }
    gtk_window_set_default_size(GTK_WINDOW(window), 1120, 760);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    if (url)
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    else
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), tick ? kTickPage : kPage,
                                  "app://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
