/*
 * Finds the process's visible window by running xdotool, then sends that window a WM_PROTOCOLS
 * client message carrying WM_DELETE_WINDOW over its own Xlib connection.
 */
#include "tests/exits/CloseWindow.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

bool CloseWindow(pid_t pid) {
    FILE* search = popen(("xdotool search --onlyvisible --pid " + std::to_string(pid) + " --name '^Vantor OS$'").c_str(), "r");
    if (!search) return false;
    char line[64] = {};
    const bool found = std::fgets(line, sizeof line, search) != nullptr;
    pclose(search);
    if (!found) return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    // xdotool prints decimal window ids, one per line; strtoul stops at the newline, so only the
    // first match is used.
    event.xclient.window = std::strtoul(line, nullptr, 10);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XCloseDisplay(display);
    return true;
}

