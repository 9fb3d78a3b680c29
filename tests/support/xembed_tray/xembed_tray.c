/* A stand-in XEmbed system tray (the freedesktop.org system tray protocol)
 * for the tray tests under Xvfb.
 *
 * Owns the selection _NET_SYSTEM_TRAY_S<screen>, announces itself with a
 * MANAGER message and embeds each icon that asks to dock in its own window
 * at the top left of the screen, 24 x 24 pixels each, left to right. Prints
 * one line per event on standard output:
 *   ready            the selection is owned
 *   docked <n>       an icon was embedded (n counts from 1)
 *   undocked <n>     icon n left the tray (unmapped, destroyed or taken back)
 * and reads commands, one a line, on standard input:
 *   click <n> <button>   a real click (XTest) on the middle of icon n
 *   press <n> <button>, release <n> <button>
 *                        the two halves of a click, one at a time
 *   hover <n>            moves the pointer over icon n
 *   clickat <x> <y> <button>
 *                        a real click at x,y on the screen (a menu item)
 * Ends when standard input closes. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define kIconSize 24
#define kMaxIcons 16

static Display* d;
static Window tray;
static Window icons[kMaxIcons + 1]; /* 1-based; 0 when gone */
static int icon_count;

static void dock(Window icon, Atom xembed) {
    if (icon_count == kMaxIcons) return;
    icons[++icon_count] = icon;
    XSelectInput(d, icon, StructureNotifyMask);
    XReparentWindow(d, icon, tray, (icon_count - 1) * kIconSize, 0);
    XResizeWindow(d, icon, kIconSize, kIconSize);
    XMapRaised(d, icon);
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = icon;
    ev.xclient.message_type = xembed;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = CurrentTime;
    ev.xclient.data.l[1] = 0; /* XEMBED_EMBEDDED_NOTIFY */
    ev.xclient.data.l[3] = (long)tray;
    ev.xclient.data.l[4] = 0; /* protocol version */
    XSendEvent(d, icon, False, NoEventMask, &ev);
    printf("docked %d\n", icon_count);
    fflush(stdout);
}

static void undock(Window w) {
    for (int i = 1; i <= icon_count; ++i) {
        if (icons[i] != w) continue;
        icons[i] = 0;
        printf("undocked %d\n", i);
        fflush(stdout);
    }
}

static void click_at(int x, int y, int button) {
    XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
    XTestFakeButtonEvent(d, (unsigned)button, True, CurrentTime);
    XTestFakeButtonEvent(d, (unsigned)button, False, 50);
    XFlush(d);
}

static void command(const char* line) {
    int n = 0, button = 0, x = 0, y = 0;
    if (sscanf(line, "clickat %d %d %d", &x, &y, &button) == 3) {
        click_at(x, y, button);
        return;
    }
    char verb[16] = "";
    if (sscanf(line, "%15s %d %d", verb, &n, &button) < 2) return;
    if (n < 1 || n > icon_count || icons[n] == 0) return;
    Window child;
    XTranslateCoordinates(d, icons[n], DefaultRootWindow(d), kIconSize / 2, kIconSize / 2, &x, &y,
                          &child);
    if (strcmp(verb, "click") == 0) {
        click_at(x, y, button);
        return;
    }
    XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
    if (strcmp(verb, "press") == 0 || strcmp(verb, "release") == 0)
        XTestFakeButtonEvent(d, (unsigned)button, strcmp(verb, "press") == 0, CurrentTime);
    XFlush(d);
}

int main(void) {
    d = XOpenDisplay(NULL);
    if (d == NULL) {
        fprintf(stderr, "xembed_tray: cannot open the display\n");
        return 2;
    }
    const int screen = DefaultScreen(d);
    const Window root = RootWindow(d, screen);
    char name[64];
    snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", screen);
    const Atom selection = XInternAtom(d, name, False);
    const Atom opcode = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);
    const Atom xembed = XInternAtom(d, "_XEMBED", False);
    const Atom orientation = XInternAtom(d, "_NET_SYSTEM_TRAY_ORIENTATION", False);

    XSetWindowAttributes attrs;
    memset(&attrs, 0, sizeof attrs);
    attrs.event_mask = SubstructureNotifyMask;
    tray = XCreateWindow(d, root, 0, 0, kIconSize * kMaxIcons, kIconSize, 0, CopyFromParent,
                         InputOutput, CopyFromParent, CWEventMask, &attrs);
    const long horizontal = 0;
    XChangeProperty(d, tray, orientation, XA_CARDINAL, 32, PropModeReplace,
                    (const unsigned char*)&horizontal, 1);
    XMapWindow(d, tray);
    XSetSelectionOwner(d, selection, tray, CurrentTime);
    if (XGetSelectionOwner(d, selection) != tray) {
        fprintf(stderr, "xembed_tray: another tray owns %s\n", name);
        return 1;
    }
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = root;
    ev.xclient.message_type = XInternAtom(d, "MANAGER", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = CurrentTime;
    ev.xclient.data.l[1] = (long)selection;
    ev.xclient.data.l[2] = (long)tray;
    XSendEvent(d, root, False, StructureNotifyMask, &ev);
    XFlush(d);
    printf("ready\n");
    fflush(stdout);

    char buf[256];
    size_t used = 0;
    struct pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {0, POLLIN, 0}};
    for (;;) {
        while (XPending(d) > 0) {
            XNextEvent(d, &ev);
            if (ev.type == ClientMessage && ev.xclient.message_type == opcode &&
                ev.xclient.data.l[1] == 0 /* SYSTEM_TRAY_REQUEST_DOCK */) {
                dock((Window)ev.xclient.data.l[2], xembed);
            } else if (ev.type == DestroyNotify) {
                undock(ev.xdestroywindow.window);
            } else if (ev.type == UnmapNotify) {
                undock(ev.xunmap.window);
            } else if (ev.type == ReparentNotify && ev.xreparent.parent != tray) {
                undock(ev.xreparent.window);
            }
        }
        if (poll(fds, 2, -1) < 0) continue;
        if ((fds[1].revents & (POLLIN | POLLHUP)) == 0) continue;
        const ssize_t n = read(0, buf + used, sizeof buf - used - 1);
        if (n <= 0) break;
        used += (size_t)n;
        buf[used] = '\0';
        char* nl;
        while ((nl = strchr(buf, '\n')) != NULL) {
            *nl = '\0';
            command(buf);
            used -= (size_t)(nl + 1 - buf);
            memmove(buf, nl + 1, used + 1);
        }
        if (used == sizeof buf - 1) used = 0; /* an overlong line is dropped */
    }
    XCloseDisplay(d);
    return 0;
}
