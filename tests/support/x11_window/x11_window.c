/* Test helper standing in for a window manager's title bar:
 *   x11_window state TITLE   one line per top-level window with that title:
 *                            "viewable WxH+X+Y" or "unmapped WxH+X+Y"
 *   x11_window close TITLE   sends WM_DELETE_WINDOW to each, as the close
 *                            button does
 *   x11_window rightclick TITLE X Y
 *                            a real right click (XTest, through the server
 *                            like a mouse) at X,Y inside each such window
 *   x11_window popups        one line "popup WxH+X+Y" per viewable
 *                            override-redirect top-level window (menus,
 *                            tooltips); exit code 0 when there is any
 * The title is compared with _NET_WM_NAME (UTF-8). Exit code 0 when at least
 * one window matched, 1 when none did, 2 on usage or display errors. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static Atom net_wm_name, utf8_string, wm_protocols, wm_delete;

static int title_matches(Display* d, Window w, const char* title) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = NULL;
    int match = 0;
    if (XGetWindowProperty(d, w, net_wm_name, 0, 4096, False, utf8_string, &type, &format, &n,
                           &after, &data) == Success &&
        data != NULL) {
        match = type == utf8_string && strlen(title) == n && memcmp(data, title, n) == 0;
    }
    if (data != NULL) XFree(data);
    return match;
}

static void report(Display* d, Window w) {
    XWindowAttributes a;
    int x = 0, y = 0;
    Window child;
    if (!XGetWindowAttributes(d, w, &a)) return;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    printf("%s %dx%d+%d+%d\n", a.map_state == IsViewable ? "viewable" : "unmapped", a.width,
           a.height, x, y);
}

static void close_window(Display* d, Window w) {
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = wm_protocols;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)wm_delete;
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
}

static void right_click(Display* d, Window w, int x, int y) {
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, CurrentTime);
    XTestFakeButtonEvent(d, 3, True, CurrentTime);
    XTestFakeButtonEvent(d, 3, False, 50);
}

static int is_popup(Display* d, Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(d, w, &a) && a.override_redirect && a.map_state == IsViewable &&
           a.width > 1 && a.height > 1;
}

int main(int argc, char** argv) {
    const int popups = argc == 2 && strcmp(argv[1], "popups") == 0;
    const int click = argc == 5 && strcmp(argv[1], "rightclick") == 0;
    if (!popups && !click &&
        (argc != 3 || (strcmp(argv[1], "state") != 0 && strcmp(argv[1], "close") != 0))) {
        fprintf(stderr, "usage: %s state|close TITLE | rightclick TITLE X Y | popups\n", argv[0]);
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (d == NULL) {
        fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
    utf8_string = XInternAtom(d, "UTF8_STRING", False);
    wm_protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    wm_delete = XInternAtom(d, "WM_DELETE_WINDOW", False);
    Window root, parent, *children = NULL;
    unsigned int count = 0;
    int found = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            if (popups) {
                if (!is_popup(d, children[i])) continue;
                ++found;
                printf("popup ");
                report(d, children[i]);
                continue;
            }
            if (!title_matches(d, children[i], argv[2])) continue;
            ++found;
            if (click) {
                right_click(d, children[i], atoi(argv[3]), atoi(argv[4]));
            } else if (strcmp(argv[1], "state") == 0) {
                report(d, children[i]);
            } else {
                close_window(d, children[i]);
            }
        }
        if (children != NULL) XFree(children);
    }
    XSync(d, False);
    XCloseDisplay(d);
    return found > 0 ? 0 : 1;
}
