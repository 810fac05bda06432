// Apart from the tests: Xlib's macros clash with GoogleTest's names.
#pragma once

#include <sys/types.h>

// Asks the process's visible window named "Vantor OS" to close, as a window manager's close
// button does (WM_DELETE_WINDOW); false when it has no such window yet.
bool CloseWindow(pid_t pid);
