// The records behind window and menu handles, shared by the window manager and its backends.
#pragma once

#include <string>
#include <vector>

#include "standin/win32/WindowManager.h"

namespace win32 {

// Ratios of split panes are held to this range.
constexpr double kSplitRatioMax = 0.9;
// The text limit that EM_SETLIMITTEXT with 0 sets.
constexpr size_t kDefaultTextLimit = 65536;

// One undoable change of a text control: at `pos`, `removed` was replaced by `inserted`.
struct TextEdit {
    size_t pos;
    std::string removed;
    std::string inserted;
    bool typing;  // typed characters: the next typed one at its end joins it
};

struct Win32Window {
    std::string className;
    WNDPROC proc = nullptr;
    HWND parent = nullptr;
    std::string text;
    // Selection of a text control, as character positions.
    size_t selStart = 0;
    size_t selEnd = 0;
    DWORD style = 0;
    LONG_PTR userData = 0;
    HMENU menu = nullptr;
    HWND activeChild = nullptr;  // of an MDI client
    unsigned textVersion = 0;    // bumped whenever text or selection changes
    std::string fontFace;        // a text control's font (WM_SETFONT); empty: the default
    int fontPixels = 0;
    std::vector<TextEdit> undo;  // a text control's changes, the latest last
    std::vector<TextEdit> redo;  // changes undone, the latest undone last
    size_t undoLimit = 100;
    // A text control's limit (EM_SETLIMITTEXT): typing, pasting and EM_REPLACESEL add no text past
    // it; WM_SETTEXT is not held to it. None until one is set.
    size_t textLimit = static_cast<size_t>(-1);
    int markMargin = 0;          // a text control's marker column
    std::vector<TextMark> marks;
    HWND splitBottom = nullptr;  // the upper control of split panes: the lower one
    HWND splitTop = nullptr;     // the lower control of split panes: the upper one
    double splitRatio = 0;
    DWORD splitColor = 0;
    void* backend = nullptr;     // the backend's widget
    UINT_PTR id = 0;             // a child's id (a button's command)
    bool destroying = false;     // DestroyWindow has begun: its WM_DESTROY is sent
    int clientWidth = 0;         // an MDI client's area as the window system gives it (0: none yet)
    int clientHeight = 0;
    WINDOWPLACEMENT placement{sizeof(WINDOWPLACEMENT), 0, SW_SHOWNORMAL, {-1, -1}, {-1, -1}, {0, 0, 0, 0}};
};

struct MenuItem {
    UINT flags;  // MF_*
    UINT_PTR id;
    HMENU popup;
    std::string text;
};

struct Win32Menu {
    std::vector<MenuItem> items;
    void* backend = nullptr;
};

}  // namespace win32
