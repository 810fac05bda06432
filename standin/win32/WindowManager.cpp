/*
 * Keeps every window, registered class, posted message, timer, key state and a text clipboard in
 * one process-wide State, and answers the Win32 window, message, menu and accelerator calls from
 * it. A window is a Win32Window record whose procedure is chosen when it is created: rich edit
 * controls edit text with undo, MDI clients arrange their documents, buttons send WM_COMMAND, and
 * other classes use a registered procedure. SendMessageA calls a procedure at once. PostMessageA
 * appends to the queue, PeekMessageA first runs the backend's pump and then hands out the oldest
 * matching message or a due timer, and DispatchMessageA calls the procedure. Changes are passed to
 * the optional WindowBackend hooks, and every hook call first checks that a backend and that hook
 * are set.
 */
#include "standin/win32/WindowManager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <cstdio>
#include <cstdlib>

#include "standin/win32/Debugging.h"
#include "standin/win32/Dialogs.h"
#include "standin/win32/KernelObjects.h"
#include "standin/win32/WindowInternal.h"

namespace win32 {

namespace {

// A timer made by SetTimer. due is the tick count at which it next fires, and period (at least 10
// ms) is added again from the current tick each time PeekMessageA removes its WM_TIMER. proc, when
// set, is called by DispatchMessageA instead of the window's procedure.
struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT period;
    DWORD due;
    TIMERPROC proc;
};

// The one shared state. lock is a recursive mutex taken by class registration, window creation and
// removal, posting, peeking and the timer calls, while FindLive, FindWindowExA and SendMessageA
// walk windows without it. windows keeps creation order because records are only appended. keyDown
// holds each virtual key as the last removed key message left it. clipboard is shared by every
// text control.
struct State {
    std::recursive_mutex lock;
    std::map<std::string, WNDPROC> classes;
    std::vector<std::unique_ptr<Win32Window>> windows;
    std::deque<MSG> queue;
    std::vector<Timer> timers;
    UINT_PTR nextTimerId = 1;
    const WindowBackend* backend = nullptr;
    bool keyDown[256] = {};
    std::string clipboard;
};

// A function-local static, built on the first call and then shared by every caller in the process.
State& S() {
    static State s;
    return s;
}

// Signed distance between two tick counts, correct across the wrap.
int32_t TickDiff(DWORD a, DWORD b) { return static_cast<int32_t>(a - b); }

// Every change to a control's text, selection or font ends here. textVersion lets a reader tell
// that something changed since it last looked, and the backend's changed hook is told.
void Changed(HWND hwnd) {
    ++hwnd->textVersion;
    if (S().backend && S().backend->changed) S().backend->changed(hwnd);
}

// The part of `ins` that may replace the selection under the text limit: what would take the
// text past the limit is not added (a line end is not split).
std::string Fitting(HWND hwnd, const std::string& ins) {
    // Only the characters outside the selection are kept, because the selection is replaced.
    // Example: with a 10-byte text and selection 2..5, kept is 7, so a limit of 12 leaves room for
    // 5.
    const size_t kept = hwnd->text.size() - (hwnd->selEnd - hwnd->selStart);
    // A text already at or past its limit, which WM_SETTEXT can cause, leaves room 0 instead of
    // wrapping the unsigned subtraction. The default limit, size_t(-1), leaves practically
    // unlimited room.
    const size_t room = kept < hwnd->textLimit ? hwnd->textLimit - kept : 0;
    if (ins.size() <= room) return ins;
    size_t n = room;
    // A cut that would keep a '\r' without its '\n' drops the '\r' too. Example: with room 3 and
    // "ab\r\ncd", only "ab" goes in. ins[n] exists because ins is longer than room.
    if (n > 0 && ins[n - 1] == '\r' && ins[n] == '\n') --n;
    return ins.substr(0, n);
}

// Replaces the selection with no undo record and leaves an empty selection (the caret) after the
// inserted text. It never calls Changed, so every caller must.
void ReplaceSelection(HWND hwnd, const std::string& text) {
    const std::string ins = Fitting(hwnd, text);
    auto& t = hwnd->text;
    t.replace(hwnd->selStart, hwnd->selEnd - hwnd->selStart, ins);
    hwnd->selStart = hwnd->selEnd = hwnd->selStart + ins.size();
}

// Replaces the selection and records the change for undo; typed characters that follow each
// other join one change, as a word typed is undone at once.
void ReplaceSelectionUndoably(HWND hwnd, const std::string& text, bool typing) {
    const size_t pos = hwnd->selStart;
    std::string removed = hwnd->text.substr(pos, hwnd->selEnd - pos);
    const std::string ins = Fitting(hwnd, text);
    // When nothing is removed and nothing fits, no change is recorded and the redo list stays as
    // it was.
    if (removed.empty() && ins.empty()) return;
    // Fitting runs again inside on ins, which already fits, so ins is inserted whole.
    ReplaceSelection(hwnd, ins);
    // Once a new change is made, the changes undone before it can no longer be redone.
    hwnd->redo.clear();
    auto& undo = hwnd->undo;
    // A typed character joins the last record when that record is typing, removed nothing, and
    // ends exactly at the caret. Example: typing "a" at 5 and then "b" at 6 gives one record {5,
    // "", "ab"}. Enter neither joins a record nor is marked typing, so each line is a separate
    // undo step.
    if (typing && removed.empty() && !undo.empty() && undo.back().typing && undo.back().removed.empty() &&
        undo.back().pos + undo.back().inserted.size() == pos && ins != "\r\n") {
        undo.back().inserted += ins;
        return;
    }
    undo.push_back(TextEdit{pos, std::move(removed), ins, typing && ins != "\r\n"});
    // The oldest changes are dropped first so that at most undoLimit remain. With a limit of 0, no
    // change is kept.
    if (undo.size() > hwnd->undoLimit) undo.erase(undo.begin(), undo.begin() + (undo.size() - hwnd->undoLimit));
}

// Takes back the latest change of `from` (undo or redo) and records its reverse in `to`. A change
// whose text is no longer where it was (the text was set anew) empties both lists instead.
BOOL UndoOne(HWND hwnd, std::vector<TextEdit>& from, std::vector<TextEdit>& to) {
    // With nothing to take back, the call returns FALSE and nothing changes.
    if (from.empty()) return FALSE;
    TextEdit e = std::move(from.back());
    from.pop_back();
    auto& t = hwnd->text;
    // The record's inserted text must still be at pos. EM_REPLACESEL with wParam 0 changes the
    // text without touching these lists, and this check catches a record that no longer matches.
    if (e.pos > t.size() || t.compare(e.pos, e.inserted.size(), e.inserted) != 0) {
        hwnd->undo.clear();
        hwnd->redo.clear();
        return FALSE;
    }
    // Example: undoing {5, "x", "ab"} puts "x" back over "ab" at 5, leaves the caret at 6, and
    // pushes {5, "ab", "x"} onto the redo list, so redo makes the opposite replacement.
    t.replace(e.pos, e.inserted.size(), e.removed);
    hwnd->selStart = hwnd->selEnd = e.pos + e.removed.size();
    std::swap(e.removed, e.inserted);
    // A reversed record never joins later typing.
    e.typing = false;
    to.push_back(std::move(e));
    Changed(hwnd);
    return TRUE;
}

// With WIN32_STANDIN_TEXT_DUMP set, a text control's text is appended to that file when it is
// destroyed, under its parent's title: tests read what a program showed.
void DumpText(HWND hwnd) {
    const char* path = std::getenv("WIN32_STANDIN_TEXT_DUMP");
    if (!path || !*path) return;
    // Each destroyed control appends its own block, and the file is opened and closed for each
    // block.
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "=== %s\n%s\n", hwnd->parent ? hwnd->parent->text.c_str() : "", hwnd->text.c_str());
        std::fclose(f);
    }
}

// A document is any window whose parent is an MDI client.
bool IsDocument(HWND hwnd) {
    return hwnd && hwnd->parent && hwnd->parent->className == MDICLIENT_CLASSA;
}

// The documents of an MDI client, in the order they were made.
std::vector<HWND> Documents(HWND client, bool minimized) {
    // Because S().windows is in creation order, the result is too. minimized selects either the
    // icons or the other documents.
    std::vector<HWND> out;
    for (auto& w : S().windows)
        if (w->parent == client && (w->placement.showCmd == SW_SHOWMINIMIZED) == minimized)
            out.push_back(w.get());
    return out;
}

// Headless, a frame's caption and menu bar take this much of its height.
constexpr int kCaptionAndMenu = 40;

RECT ClientArea(HWND client) {
    // The size the window system last gave the client wins. Without one, the screen size is used,
    // or the frame's normal rectangle when the frame is not maximized.
    if (client->clientWidth > 0 && client->clientHeight > 0)
        return RECT{0, 0, client->clientWidth, client->clientHeight};
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    if (HWND frame = client->parent; frame && frame->placement.showCmd != SW_SHOWMAXIMIZED) {
        const RECT& r = frame->placement.rcNormalPosition;
        if (r.right > r.left && r.bottom > r.top) {
            w = r.right - r.left;
            h = r.bottom - r.top;
        }
    }
    // The caption and menu height is taken off. Example: a normal 800x600 frame gives an area of
    // 800x560. Neither side ever drops below 1.
    return RECT{0, 0, std::max(w, 1), std::max(h - kCaptionAndMenu, 1)};
}

// The place of the k-th icon: rows from the bottom of the area, left to right.
POINT IconSlot(const RECT& area, int k) {
    // The number of icons per row is the area's width in whole icon widths, and at least one.
    // Example: with 3 per row, k = 4 falls in column 1 of the second row from the bottom, at y =
    // bottom minus two icon heights.
    const int perRow = std::max<int>(1, (area.right - area.left) / kMdiIconWidth);
    return POINT{(k % perRow) * kMdiIconWidth, area.bottom - (k / perRow + 1) * kMdiIconHeight};
}

// The first icon place that no other minimized document takes.
POINT FreeIconSlot(HWND document) {
    const RECT area = ClientArea(document->parent);
    const std::vector<HWND> icons = Documents(document->parent, true);
    // Slots 0, 1, 2, and so on are tried in turn, and the first one that no other minimized
    // document holds is returned. The loop ends because only finitely many icons exist.
    for (int k = 0;; ++k) {
        const POINT p = IconSlot(area, k);
        if (std::none_of(icons.begin(), icons.end(), [&](HWND d) {
                return d != document && d->placement.ptMinPosition.x == p.x &&
                       d->placement.ptMinPosition.y == p.y;
            }))
            return p;
    }
}

// Sends a document its size, with the kind of size in wParam.
void SendSize(HWND document) {
    // The size sent is the shown one: the client area when maximized, an icon's size when
    // minimized, otherwise the normal rectangle.
    const RECT r = MdiShownRect(document);
    const UINT show = document->placement.showCmd;
    const WPARAM kind = show == SW_SHOWMINIMIZED   ? SIZE_MINIMIZED
                        : show == SW_SHOWMAXIMIZED ? SIZE_MAXIMIZED
                                                   : SIZE_RESTORED;
    // Width and height go in the low and high 16 bits of lParam, as in WM_SIZE. Negative sizes
    // become 0, and larger values are cut to 16 bits.
    const auto width = static_cast<uint32_t>(std::max<LONG>(r.right - r.left, 0)) & 0xFFFF;
    const auto height = static_cast<uint32_t>(std::max<LONG>(r.bottom - r.top, 0)) & 0xFFFF;
    SendMessageA(document, WM_SIZE, kind, static_cast<LPARAM>(width | height << 16));
}

// Raises the documents in the order given (the last one on top), then activates the active one
// again so that it stays on top.
void Restack(HWND client, const std::vector<HWND>& order) {
    // Each document in turn goes to the backend's activated hook. The active one goes again at the
    // end so that it ends on top.
    if (S().backend && S().backend->activated)
        for (HWND d : order) S().backend->activated(client, d);
    if (IsWindow(client->activeChild) && S().backend && S().backend->activated)
        S().backend->activated(client, client->activeChild);
}

// Cascade: each document shown normally, at three quarters of the area, one title bar below and
// to the right of the one before; the active one last, on top.
void Cascade(HWND client) {
    std::vector<HWND> docs = Documents(client, false);
    // The active document is moved to the end of the list so that it is placed and raised last.
    if (auto it = std::find(docs.begin(), docs.end(), client->activeChild); it != docs.end()) {
        docs.erase(it);
        docs.push_back(client->activeChild);
    }
    const RECT area = ClientArea(client);
    // Each document is offset from the one before it by an icon height plus 2 pixels, both across
    // and down.
    const int step = kMdiIconHeight + 2;
    // The size is three quarters of the area, but never less than one icon wide or three icon
    // heights tall.
    const int w = std::max<int>(kMdiIconWidth, area.right * 3 / 4),
              h = std::max<int>(3 * kMdiIconHeight, area.bottom * 3 / 4);
    // steps is how many offsets fit before a document would cross the right or bottom edge, and at
    // least 1. Document i uses offset i % steps, so later documents wrap back to the corner.
    const int steps = std::max(1, std::min((area.right - w) / step, (area.bottom - h) / step) + 1);
    for (size_t i = 0; i < docs.size(); ++i) {
        const int at = static_cast<int>(i % static_cast<size_t>(steps)) * step;
        MoveWindow(docs[i], at, at, w, h, TRUE);
    }
    Restack(client, docs);
}

// Tile: the documents that are not minimized share the area (above the icons' row when there are
// icons) in a grid, column by column.
void Tile(HWND client) {
    const std::vector<HWND> docs = Documents(client, false);
    if (docs.empty()) return;
    RECT area = ClientArea(client);
    // When there are icons, a row of icon height is left free at the bottom.
    if (!Documents(client, true).empty()) area.bottom = std::max<LONG>(area.bottom - kMdiIconHeight, 1);
    const int n = static_cast<int>(docs.size());
    // cols is the smallest count whose square holds n, and rows fill each column. Example: for n =
    // 5, cols is 3 and rows is 2, so the columns hold 2, 2 and 1 documents, and the fifth document
    // takes the whole height of the third column.
    int cols = 1;
    while (cols * cols < n) ++cols;
    const int rows = (n + cols - 1) / cols;
    for (int i = 0; i < n; ++i) {
        const int c = i / rows, r = i % rows, inColumn = std::min(rows, n - c * rows);
        // Each edge is found by multiplying before dividing, so one column's x1 equals the next
        // column's x0 and the documents leave no gaps.
        const int x0 = area.right * c / cols, x1 = area.right * (c + 1) / cols;
        const int y0 = area.bottom * r / inColumn, y1 = area.bottom * (r + 1) / inColumn;
        MoveWindow(docs[static_cast<size_t>(i)], x0, y0, x1 - x0, y1 - y0, TRUE);
    }
}

// Arrange Icons: the minimized documents in rows along the bottom of the area.
void ArrangeIcons(HWND client) {
    // Icons are numbered 0, 1, 2, and so on in creation order, and each is moved to that slot
    // whatever place it had. Their size and state stay the same, so SetWindowPlacement sends no
    // WM_SIZE.
    const RECT area = ClientArea(client);
    int k = 0;
    for (HWND d : Documents(client, true)) {
        WINDOWPLACEMENT p = d->placement;
        p.ptMinPosition = IconSlot(area, k++);
        SetWindowPlacement(d, &p);
    }
}

LRESULT MdiClientProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_MDIACTIVATE: {
            HWND child = reinterpret_cast<HWND>(wParam);
            // Only a live document of this client can be activated; anything else is ignored.
            if (!IsWindow(child) || child->parent != hwnd) return 0;
            HWND old = IsWindow(hwnd->activeChild) ? hwnd->activeChild : nullptr;
            hwnd->activeChild = child;
            // The backend hears every activation, including a repeat activation of the active
            // document.
            if (S().backend && S().backend->activated) S().backend->activated(hwnd, child);
            // The document that loses the activation hears it, then the one that takes it; the
            // active document takes the keyboard focus.
            if (old != child) {
                const auto deactivated = reinterpret_cast<WPARAM>(old);
                const auto activated = reinterpret_cast<LPARAM>(child);
                // wParam carries the document losing activation and lParam the one taking it, and
                // both documents receive the same pair.
                if (old) SendMessageA(old, WM_MDIACTIVATE, deactivated, activated);
                SendMessageA(child, WM_MDIACTIVATE, deactivated, activated);
            }
            // The child is checked again because its own WM_MDIACTIVATE handling may have
            // destroyed it.
            if (IsWindow(child)) SetFocus(child);
            return 0;
        }
        // An active document that has been destroyed reads as none.
        case WM_MDIGETACTIVE: return reinterpret_cast<LRESULT>(IsWindow(hwnd->activeChild) ? hwnd->activeChild : nullptr);
        case WM_MDICASCADE:
            Cascade(hwnd);
            return TRUE;
        case WM_MDITILE:
            Tile(hwnd);
            return TRUE;
        case WM_MDIICONARRANGE:
            ArrangeIcons(hwnd);
            return 0;
        case WM_MDIMAXIMIZE:
        case WM_MDIRESTORE: {
            HWND child = reinterpret_cast<HWND>(wParam);
            // Maximize and restore go through ShowWindow, which sends the document WM_SIZE when
            // its state or size changes.
            if (IsWindow(child) && child->parent == hwnd)
                ShowWindow(child, msg == WM_MDIMAXIMIZE ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
            return 0;
        }
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

// A push button tells its parent when it is clicked.
LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == BM_CLICK) {
        // The command id is the button's id, taken from CreateWindowExA's menu argument and cut to
        // 16 bits. lParam carries the button itself.
        SendMessageA(hwnd->parent, WM_COMMAND, hwnd->id & 0xFFFF, reinterpret_cast<LPARAM>(hwnd));
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// A text control. Its text is in hwnd->text, and its selection is selStart <= selEnd in byte
// positions. It keeps the undo and redo lists, and each handled change ends with Changed.
LRESULT RichEditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto& t = hwnd->text;
    LRESULT r = 0;
    switch (msg) {
        case WM_CHAR: {
            // Typing: printable characters and Enter replace the selection, Backspace deletes.
            if (wParam == VK_BACK) {
                // With an empty selection, Backspace first selects the byte before the caret and
                // then deletes it. At position 0 it removes and records nothing. Because it counts
                // bytes, "\r\n" takes two presses.
                if (hwnd->selStart == hwnd->selEnd && hwnd->selStart > 0) --hwnd->selStart;
                ReplaceSelectionUndoably(hwnd, "", false);
            } else if (wParam == VK_RETURN) {
                ReplaceSelectionUndoably(hwnd, "\r\n", true);
            } else if (wParam >= 0x20 && wParam < 0x100 && wParam != 0x7F) {
                ReplaceSelectionUndoably(hwnd, std::string(1, static_cast<char>(wParam)), true);
            } else {
                // Ignored characters skip Changed.
                return 0;
            }
            Changed(hwnd);
            return 0;
        }
        case WM_KEYDOWN:
            switch (wParam) {
                case VK_DELETE:
                    // With an empty selection, Delete selects the byte after the caret, if there
                    // is one, and then deletes it.
                    if (hwnd->selStart == hwnd->selEnd && hwnd->selEnd < t.size()) ++hwnd->selEnd;
                    ReplaceSelectionUndoably(hwnd, "", false);
                    break;
                case VK_LEFT:
                    // Left and Right collapse the selection by one byte: Left moves back from its
                    // start, Right moves forward from its end.
                    if (hwnd->selStart > 0) --hwnd->selStart;
                    hwnd->selEnd = hwnd->selStart;
                    break;
                case VK_RIGHT:
                    if (hwnd->selEnd < t.size()) ++hwnd->selEnd;
                    hwnd->selStart = hwnd->selEnd;
                    break;
                case VK_END: hwnd->selStart = hwnd->selEnd = t.size(); break;
                // Any other key returns 0 and changes nothing, Home, Up and Down included.
                default: return 0;
            }
            Changed(hwnd);
            return 0;
        case WM_COPY:
        case WM_CUT:
            // An empty selection leaves the clipboard as it was. The clipboard lives in State and
            // is shared by every text control.
            if (hwnd->selEnd > hwnd->selStart) S().clipboard = t.substr(hwnd->selStart, hwnd->selEnd - hwnd->selStart);
            if (msg == WM_CUT) {
                // Cutting an empty selection records nothing, yet Changed is still called.
                ReplaceSelectionUndoably(hwnd, "", false);
                Changed(hwnd);
            }
            return 0;
        case WM_PASTE:
            // Paste is held to the text limit by Fitting. With an empty clipboard, paste deletes
            // the selection.
            ReplaceSelectionUndoably(hwnd, S().clipboard, false);
            Changed(hwnd);
            return 0;
        case EM_SETLIMITTEXT:
            // Text already there stays; 0 asks for the control's own default.
            hwnd->textLimit = wParam ? static_cast<size_t>(wParam) : kDefaultTextLimit;
            return 0;
        case EM_EMPTYUNDOBUFFER:
            hwnd->undo.clear();
            hwnd->redo.clear();
            return 0;
        case EM_SETUNDOLIMIT:
            // The new limit applies at once: older changes beyond it are dropped, and the limit is
            // returned.
            hwnd->undoLimit = static_cast<size_t>(wParam);
            if (hwnd->undo.size() > hwnd->undoLimit)
                hwnd->undo.erase(hwnd->undo.begin(), hwnd->undo.begin() + (hwnd->undo.size() - hwnd->undoLimit));
            return static_cast<LRESULT>(hwnd->undoLimit);
        case EM_CANUNDO: return hwnd->undo.empty() ? FALSE : TRUE;
        case EM_CANREDO: return hwnd->redo.empty() ? FALSE : TRUE;
        // Undo and redo are the same routine with the two lists swapped.
        case EM_UNDO: return UndoOne(hwnd, hwnd->undo, hwnd->redo);
        case EM_REDO: return UndoOne(hwnd, hwnd->redo, hwnd->undo);
        case WM_SETFONT:
            // An unknown font handle leaves the font as it was. The pixel size is the absolute
            // value of lfHeight, whatever its sign.
            if (const LOGFONTA* f = FontRecord(reinterpret_cast<HFONT>(wParam))) {
                hwnd->fontFace = f->lfFaceName;
                hwnd->fontPixels = f->lfHeight < 0 ? -f->lfHeight : f->lfHeight;
                Changed(hwnd);
            }
            return 0;
        case WM_SETTEXT:
            // DefWindowProcA stores the text and puts the caret at its end, but skips Changed for
            // this class. The old undo records no longer fit the new text, so both lists are
            // dropped, and Changed is called once here.
            r = DefWindowProcA(hwnd, msg, wParam, lParam);
            hwnd->undo.clear();
            hwnd->redo.clear();
            Changed(hwnd);
            return r;
        case EM_SETSEL: {
            // (0, -1) selects all; a negative start removes the selection (caret at the end).
            auto start = static_cast<intptr_t>(wParam);
            intptr_t end = lParam;
            // Example on a 10-byte text: (2, 5) selects 2..5, (7, 3) selects 3..7, (0, -1) selects
            // 0..10, and a negative start puts the caret at 10 without calling Changed.
            if (start < 0) {
                hwnd->selStart = hwnd->selEnd = t.size();
                return 0;
            }
            size_t s = std::min<size_t>(static_cast<size_t>(start), t.size());
            size_t e = end < 0 ? t.size() : std::min<size_t>(static_cast<size_t>(end), t.size());
            hwnd->selStart = std::min(s, e);
            hwnd->selEnd = std::max(s, e);
            Changed(hwnd);
            return 0;
        }
        case EM_GETSEL:
            // Both positions are written as DWORD through the given pointers. The return value
            // packs them into 16 bits each, so positions past 65535 come out right only through
            // the pointers.
            if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(hwnd->selStart);
            if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(hwnd->selEnd);
            return static_cast<LRESULT>((hwnd->selStart & 0xFFFF) | ((hwnd->selEnd & 0xFFFF) << 16));
        case EM_REPLACESEL: {
            // wParam: whether the change can be undone.
            const char* text = reinterpret_cast<const char*>(lParam);
            // A null text replaces the selection with nothing. Both paths are held to the text
            // limit.
            if (wParam)
                ReplaceSelectionUndoably(hwnd, text ? text : "", false);
            else
                ReplaceSelection(hwnd, text ? text : "");
            Changed(hwnd);
            return 0;
        }
        case WM_CLEAR:
            // Deletes the selection as an undoable change. With an empty selection it records
            // nothing.
            ReplaceSelectionUndoably(hwnd, "", false);
            Changed(hwnd);
            return 0;
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

HWND FindLive(HWND hwnd);

}  // namespace

// A negative margin is taken as 0, and the new marks replace all earlier ones.
void SetTextMarks(HWND edit, int marginPixels, const std::vector<TextMark>& marks) {
    if (!IsWindow(edit)) return;
    edit->markMargin = marginPixels < 0 ? 0 : marginPixels;
    edit->marks = marks;
    if (S().backend && S().backend->changed) S().backend->changed(edit);
}

// A destroyed or unknown control has no marks and a margin of 0.
std::vector<TextMark> GetTextMarks(HWND edit) { return IsWindow(edit) ? edit->marks : std::vector<TextMark>{}; }

int GetTextMarkMargin(HWND edit) { return IsWindow(edit) ? edit->markMargin : 0; }

void SetSplitPanes(HWND top, HWND bottom, double ratio, COLORREF color) {
    // Both controls must be live and share one parent. Only the upper control keeps the ratio and
    // the colour, and the lower one links back through splitTop.
    if (!IsWindow(top) || !IsWindow(bottom) || top->parent != bottom->parent) return;
    top->splitBottom = bottom;
    bottom->splitTop = top;
    // The ratio is held to 0..kSplitRatioMax. Example: 1.5 becomes 0.9, and -0.2 becomes 0.
    top->splitRatio = ratio < 0 ? 0 : ratio > kSplitRatioMax ? kSplitRatioMax : ratio;
    top->splitColor = color;
    if (S().backend && S().backend->split) S().backend->split(top);
}

namespace {
// The upper control of the split panes that a control belongs to.
HWND SplitTop(HWND hwnd) {
    if (!IsWindow(hwnd)) return nullptr;
    // A control that is not linked as a lower pane, or whose upper pane is gone, answers for
    // itself.
    return hwnd->splitTop && IsWindow(hwnd->splitTop) ? hwnd->splitTop : hwnd;
}
}  // namespace

// Either pane reads the upper control's values, and a dead control reads 0.
double GetSplitRatio(HWND control) { return SplitTop(control) ? SplitTop(control)->splitRatio : 0; }

COLORREF GetSplitColor(HWND control) { return SplitTop(control) ? SplitTop(control)->splitColor : 0; }

namespace {

// Checks a handle against the live records by address only, so the handle of a destroyed window,
// whose record has been freed, is never dereferenced here.
HWND FindLive(HWND hwnd) {
    auto& s = S();
    for (auto& w : s.windows)
        if (w.get() == hwnd) return hwnd;
    return nullptr;
}

}  // namespace

WORD RegisterClassA(const WNDCLASSA* wc) {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
    auto& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // A class name can be registered only once. The result is the number of classes now
    // registered, or 0 for a missing name or procedure, or a name already taken.
    if (s.classes.count(wc->lpszClassName)) return 0;
    s.classes[wc->lpszClassName] = wc->lpfnWndProc;
    return static_cast<WORD>(s.classes.size());
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, void* menu, HINSTANCE, void* param) {
    if (!className) return nullptr;
    auto& s = S();
    WNDPROC proc;
    {
        std::lock_guard<std::recursive_mutex> g(s.lock);
        // The built-in class names get the built-in procedures before registered classes are
        // looked up, so registering one of those names does not affect new windows.
        if (std::strcmp(className, RICHEDIT_CLASSA) == 0) {
            proc = RichEditProc;
        } else if (std::strcmp(className, MDICLIENT_CLASSA) == 0) {
            proc = MdiClientProc;
        } else if (std::strcmp(className, STATIC_CLASSA) == 0) {
            proc = DefWindowProcA;
        } else if (std::strcmp(className, BUTTON_CLASSA) == 0) {
            proc = ButtonProc;
        } else {
            auto it = s.classes.find(className);
            if (it == s.classes.end()) return nullptr;
            proc = it->second;
        }
        auto w = std::make_unique<Win32Window>();
        w->className = className;
        w->proc = proc;
        w->parent = parent;
        w->style = style;
        w->text = windowName ? windowName : "";
        // The caret starts at the end of the initial text.
        w->selStart = w->selEnd = w->text.size();
        // For a child, the menu argument is its id. For a top-level window, that argument is not
        // stored here.
        if (parent) w->id = reinterpret_cast<UINT_PTR>(menu);
        if (IsDocument(w.get())) {
            // A document made without a size takes three quarters of its client's area.
            const RECT area = ClientArea(parent);
            // A document made without a size is placed at (0, 0). Example: a client area of
            // 800x560 gives a document of 600x420.
            if (width <= 0 || height <= 0) {
                x = y = 0;
                width = std::max<int>(area.right * 3 / 4, kMdiIconWidth);
                height = std::max<int>(area.bottom * 3 / 4, kMdiIconHeight);
            }
            w->placement.rcNormalPosition = RECT{x, y, x + width, y + height};
        } else if (parent) {
            w->placement.rcNormalPosition = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
        }
        s.windows.push_back(std::move(w));
    }
    HWND hwnd = s.windows.back().get();
    // The backend's created hook and WM_CREATE run after the lock is released. WM_CREATE gets
    // param directly as its lParam.
    if (s.backend && s.backend->created) s.backend->created(hwnd);
    proc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(param));
    return hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
    auto& s = S();
    // A second call, such as one made from the window's own WM_DESTROY, returns FALSE.
    if (!FindLive(hwnd) || hwnd->destroying) return FALSE;
    // As the window system does: the window hears WM_DESTROY while its children still exist (a
    // frame stores its documents' placements then), then each child is destroyed in the same
    // way, and WM_NCDESTROY ends it. The backend's widgets go children first.
    hwnd->destroying = true;
    hwnd->proc(hwnd, WM_DESTROY, 0, 0);
    // Children are looked up again after each destruction, since destroying one may destroy or
    // create others. The newest live child not already being destroyed goes first.
    for (;;) {
        HWND child = nullptr;
        for (auto& w : s.windows)
            if (w->parent == hwnd && !w->destroying) child = w.get();
        if (!child) break;
        DestroyWindow(child);
    }
    hwnd->proc(hwnd, WM_NCDESTROY, 0, 0);
    // The text is dumped after WM_NCDESTROY, when the control has heard its last message.
    if (hwnd->className == RICHEDIT_CLASSA) DumpText(hwnd);
    // A window's menu goes with it.
    if (hwnd->menu) DestroyMenu(hwnd->menu);
    hwnd->menu = nullptr;
    if (s.backend && s.backend->destroyed) s.backend->destroyed(hwnd);
    HWND parent = hwnd->parent;
    // Whether the window was its parent's active child is noted before the record is freed.
    const bool wasActive = parent && parent->activeChild == hwnd;
    if (wasActive) parent->activeChild = nullptr;
    {
        std::lock_guard<std::recursive_mutex> g(s.lock);
        // The window's timers and queued messages go with it, so no later WM_TIMER or posted
        // message names a freed record. Erasing the window frees its Win32Window.
        std::erase_if(s.timers, [&](const Timer& t) { return t.hwnd == hwnd; });
        std::erase_if(s.queue, [&](const MSG& m) { return m.hwnd == hwnd; });
        std::erase_if(s.windows, [&](const auto& w) { return w.get() == hwnd; });
    }
    // The document made last of the ones left becomes the active one, unless the client itself
    // is going.
    if (wasActive && parent->className == MDICLIENT_CLASSA && !parent->destroying) {
        HWND next = nullptr;
        for (auto& w : s.windows)
            if (w->parent == parent) next = w.get();
        if (next) SendMessageA(parent, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(next), 0);
    }
    return TRUE;
}

BOOL IsWindow(HWND hwnd) { return hwnd && FindLive(hwnd) ? TRUE : FALSE; }

// There is nothing to paint, so the result only tells whether the window is live.
BOOL UpdateWindow(HWND hwnd) { return IsWindow(hwnd); }

namespace {
// The headless screen size, which headless::SetScreenSize replaces.
int gScreenWidth = 1024, gScreenHeight = 768;
}  // namespace

void headless::SetScreenSize(int width, int height) {
    gScreenWidth = width;
    gScreenHeight = height;
}

int GetSystemMetrics(int index) {
    int w = gScreenWidth, h = gScreenHeight;
    // When a backend reports a screen size, it overrides the headless one. Indexes other than the
    // two screen sizes give 0.
    if (S().backend && S().backend->screenSize) S().backend->screenSize(&w, &h);
    return index == SM_CXSCREEN ? w : index == SM_CYSCREEN ? h : 0;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
    if (!IsWindow(hwnd) || !placement) return FALSE;
    // The backend may first bring the record up to date with the window system's own placement.
    if (S().backend && S().backend->readPlacement) S().backend->readPlacement(hwnd);
    *placement = hwnd->placement;
    placement->length = sizeof(WINDOWPLACEMENT);
    return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement) {
    // As in Win32, length must equal the structure's size.
    if (!IsWindow(hwnd) || !placement || placement->length != sizeof(WINDOWPLACEMENT)) return FALSE;
    const bool document = IsDocument(hwnd);
    const RECT before = MdiShownRect(hwnd);
    const UINT showBefore = hwnd->placement.showCmd;
    hwnd->placement = *placement;
    // A document minimized with ptMinPosition at (-1, -1) gets the first free icon slot.
    // ShowWindow asks for this when it newly minimizes a document.
    if (document && hwnd->placement.showCmd == SW_SHOWMINIMIZED && hwnd->placement.ptMinPosition.x == -1 &&
        hwnd->placement.ptMinPosition.y == -1)
        hwnd->placement.ptMinPosition = FreeIconSlot(hwnd);
    if (S().backend && S().backend->placed) S().backend->placed(hwnd);
    // A document hears of a new size or state; a move alone leaves its size as it was.
    const RECT after = MdiShownRect(hwnd);
    // Example: moving a normal 600x420 document from (0, 0) to (20, 20) sends nothing, while
    // maximizing it sends SIZE_MAXIMIZED with the client area's size.
    if (document &&
        (showBefore != hwnd->placement.showCmd || after.right - after.left != before.right - before.left ||
         after.bottom - after.top != before.bottom - before.top))
        SendSize(hwnd);
    return TRUE;
}

// The window always becomes normal at the given rectangle, even if it was minimized or maximized.
// The repaint flag is ignored.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
    if (!IsWindow(hwnd)) return FALSE;
    WINDOWPLACEMENT p = hwnd->placement;
    p.length = sizeof p;
    p.showCmd = SW_SHOWNORMAL;
    p.rcNormalPosition = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    return SetWindowPlacement(hwnd, &p);
}

UINT ShowWindow(HWND hwnd, UINT showCmd) {
    if (!IsWindow(hwnd)) return 0;
    const UINT old = hwnd->placement.showCmd;
    WINDOWPLACEMENT p = hwnd->placement;
    p.length = sizeof p;
    p.showCmd = showCmd;
    // A free slot is asked for only when the window is newly minimized, so minimizing again keeps
    // the icon where it is. The old show command is returned.
    if (showCmd == SW_SHOWMINIMIZED && old != SW_SHOWMINIMIZED)
        p.ptMinPosition = POINT{-1, -1};  // a free place
    SetWindowPlacement(hwnd, &p);
    return old;
}

RECT MdiShownRect(HWND document) {
    // Anything that is not a live document gives an empty rectangle.
    if (!IsDocument(document) || !IsWindow(document)) return RECT{0, 0, 0, 0};
    const WINDOWPLACEMENT& p = document->placement;
    if (p.showCmd == SW_SHOWMAXIMIZED) return ClientArea(document->parent);
    if (p.showCmd == SW_SHOWMINIMIZED)
        return RECT{p.ptMinPosition.x, p.ptMinPosition.y, p.ptMinPosition.x + kMdiIconWidth,
                    p.ptMinPosition.y + kMdiIconHeight};
    return p.rcNormalPosition;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    if (!IsWindow(hwnd) || !rect) return FALSE;
    // A top-level window that was never placed or moved has an empty normal rectangle, so its
    // client size is 0x0.
    RECT r = hwnd->className == MDICLIENT_CLASSA ? ClientArea(hwnd)
             : IsDocument(hwnd)                  ? MdiShownRect(hwnd)
                                                 : hwnd->placement.rcNormalPosition;
    *rect = RECT{0, 0, std::max<LONG>(r.right - r.left, 0), std::max<LONG>(r.bottom - r.top, 0)};
    return TRUE;
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_SETTEXT:
            // A null text sets an empty one, and the caret goes to the end.
            hwnd->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
            hwnd->selStart = hwnd->selEnd = hwnd->text.size();
            // Rich edit calls Changed itself after it has also cleared its undo lists.
            if (hwnd->className != RICHEDIT_CLASSA) Changed(hwnd);
            return TRUE;
        // WM_CLOSE destroys the window straight away.
        case WM_CLOSE: DestroyWindow(hwnd); return 0;
        case WM_SYSCOMMAND:
            // A document's title bar: minimize, maximize, restore, close.
            if (!IsDocument(hwnd)) return 0;
            // The low four bits of the command are masked off, as Win32 reserves them.
            switch (wParam & 0xFFF0) {
                case SC_MINIMIZE:
                    ShowWindow(hwnd, SW_SHOWMINIMIZED);
                    break;
                case SC_MAXIMIZE:
                    ShowWindow(hwnd, SW_SHOWMAXIMIZED);
                    break;
                case SC_RESTORE:
                    ShowWindow(hwnd, SW_SHOWNORMAL);
                    break;
                case SC_CLOSE:
                    SendMessageA(hwnd, WM_CLOSE, 0, 0);
                    break;
                default:
                    break;
            }
            return 0;
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(hwnd->text.size());
        case WM_GETTEXT: {
            auto* out = reinterpret_cast<char*>(lParam);
            // A zero-size buffer gets nothing. Otherwise the text is cut to size minus 1 bytes and
            // ended with 0. Example: "Hello" into 4 bytes gives "Hel" and returns 3.
            if (!out || wParam == 0) return 0;
            size_t n = std::min<size_t>(hwnd->text.size(), wParam - 1);
            std::memcpy(out, hwnd->text.data(), n);
            out[n] = 0;
            return static_cast<LRESULT>(n);
        }
        default: return 0;
    }
}

int GetWindowTextLengthA(HWND hwnd) {
    // This goes through SendMessageA, so a procedure set with GWLP_WNDPROC sees the request and
    // may answer it.
    return IsWindow(hwnd) ? static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0)) : 0;
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
    if (!IsWindow(hwnd) || size <= 0) return 0;
    return static_cast<int>(
        SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    return IsWindow(hwnd) ? static_cast<BOOL>(SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)))
                          : FALSE;
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The procedure is called at once on the calling thread, with no queue and no lock.
    if (!IsWindow(hwnd)) return 0;
    return hwnd->proc(hwnd, msg, wParam, lParam);
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // A null window is allowed, for thread messages such as WM_QUIT. Each message is stamped with
    // the current tick count.
    if (hwnd && !FindLive(hwnd)) return FALSE;
    s.queue.push_back(MSG{hwnd, msg, wParam, lParam, GetTickCount()});
    return TRUE;
}

// The exit code travels in wParam, and GetMessageA returns FALSE when it removes this message.
void PostQuitMessage(int exitCode) { PostMessageA(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0); }

// Key messages of the window-system backend carry their character in bits 32-47 of lParam and the
// Shift, Ctrl and Alt state in bits 48-50.
void NoteKeys(const MSG& m) {
    // keyDown is kept in step as key messages leave the queue, so GetKeyState answers for the
    // message being handled. Modifier bits are applied only when present. Example: an lParam with
    // just bit 48 set and wParam 'A' marks Shift and A down, and Ctrl and Alt up.
    if (m.message != WM_KEYDOWN && m.message != WM_SYSKEYDOWN && m.message != WM_KEYUP) return;
    auto& s = S();
    const uint64_t l = static_cast<uint64_t>(m.lParam);
    if (l >> 48) {
        s.keyDown[VK_SHIFT] = l >> 48 & 1;
        s.keyDown[VK_CONTROL] = l >> 49 & 1;
        s.keyDown[VK_MENU] = l >> 50 & 1;
    }
    // Virtual keys of 256 and above are not recorded.
    if (m.wParam < 256) s.keyDown[m.wParam] = m.message != WM_KEYUP;
}

BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
    auto& s = S();
    // The backend's pump runs before the lock is taken.
    if (s.backend && s.backend->pump) s.backend->pump();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // A (0, 0) filter matches every message, as in Win32.
    auto matches = [&](const MSG& m) {
        if (hwnd && m.hwnd != hwnd) return false;
        if (filterMin == 0 && filterMax == 0) return true;
        return m.message >= filterMin && m.message <= filterMax;
    };
    // Queued messages come first, oldest matching first. Only a removed message updates the key
    // state.
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
        if (!matches(*it)) continue;
        *msg = *it;
        if (remove & PM_REMOVE) {
            s.queue.erase(it);
            NoteKeys(*msg);
        }
        return TRUE;
    }
    // Nothing queued: a due timer becomes a WM_TIMER message.
    DWORD now = GetTickCount();
    // Timers are checked only when no queued message matches. Their WM_TIMER is built on demand
    // and never queued, with the timer's proc in lParam. Removing it sets the next due time one
    // period from now, so missed periods do not pile up. Peeking without removal leaves the timer
    // due.
    for (auto& t : s.timers) {
        if (TickDiff(now, t.due) < 0) continue;
        MSG m{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), now};
        if (!matches(m)) continue;
        *msg = m;
        if (remove & PM_REMOVE) t.due = now + t.period;
        return TRUE;
    }
    return FALSE;
}

BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    while (!PeekMessageA(msg, hwnd, filterMin, filterMax, PM_REMOVE)) Sleep(1);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || msg->message != WM_KEYDOWN) return FALSE;
    // A backend key carries its character in bits 32-47. It becomes a WM_CHAR with that character
    // and lParam 0.
    if (auto ch = static_cast<uint64_t>(msg->lParam) >> 32 & 0xFFFF) {
        // A window-system key with its character.
        PostMessageA(msg->hwnd, WM_CHAR, static_cast<WPARAM>(ch), 0);
        return TRUE;
    }
    // A backend key with modifier bits but no character types nothing.
    if (static_cast<uint64_t>(msg->lParam) >> 48) return FALSE;  // a window-system key without one
    WPARAM vk = msg->wParam;
    // A key posted by the program types only for Esc, Enter, Tab, Backspace, Space, digits and
    // letters. Letters come out lower case whatever the Shift state. Example: 'Q' (0x51) becomes
    // 'q' (0x71).
    bool hasChar = vk == 0x1B || vk == 0x0D || vk == 0x09 || vk == 0x08 || vk == 0x20 ||
                   (vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z');
    if (!hasChar) return FALSE;
    WPARAM ch = (vk >= 'A' && vk <= 'Z') ? vk + ('a' - 'A') : vk;
    PostMessageA(msg->hwnd, WM_CHAR, ch, msg->lParam);
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    // An exception from a procedure or timer proc is caught and reported through
    // OutputDebugStringA. The message then returns 0, and the message loop goes on.
    try {
        // A WM_TIMER with a proc in lParam calls the proc with the window, the id and the time.
        // The window need not be live, so timers without a window work.
        if (msg->message == WM_TIMER && msg->lParam) {
            reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
            return 0;
        }
        if (!IsWindow(msg->hwnd)) return 0;
        return msg->hwnd->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    } catch (const std::exception& e) {
        OutputDebugStringA((std::string("window procedure ended by an exception: ") + e.what() + "\n").c_str());
    } catch (...) {
        OutputDebugStringA("window procedure ended by an exception\n");
    }
    return 0;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    auto& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    if (hwnd && !FindLive(hwnd)) return 0;
    // A timer without a window always gets a new id from nextTimerId, whatever id was passed. A
    // timer with the same window and id replaces the older one.
    if (!hwnd) id = s.nextTimerId++;
    // Periods under 10 ms become 10 ms.
    UINT period = std::max<UINT>(elapseMs, 10);
    DWORD due = GetTickCount() + period;
    for (auto& t : s.timers) {
        if (t.hwnd == hwnd && t.id == id) {
            t = Timer{hwnd, id, period, due, proc};
            return id ? id : 1;
        }
    }
    s.timers.push_back(Timer{hwnd, id, period, due, proc});
    return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    auto& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    size_t n = std::erase_if(s.timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    // Any queued WM_TIMER for that window and id is removed as well.
    std::erase_if(s.queue, [&](const MSG& m) { return m.hwnd == hwnd && m.message == WM_TIMER && m.wParam == id; });
    return n ? TRUE : FALSE;
}

HWND GetParent(HWND hwnd) { return IsWindow(hwnd) ? hwnd->parent : nullptr; }

HWND FindWindowExA(HWND parent, HWND after, LPCSTR className, LPCSTR title) {
    // Searches the children of parent in creation order, starting after `after`. A null className
    // or title matches anything. An `after` that is not a child of parent finds nothing.
    bool passed = after == nullptr;
    for (auto& w : S().windows) {
        if (w->parent != parent) continue;
        if (!passed) {
            passed = w.get() == after;
            continue;
        }
        if ((!className || w->className == className) && (!title || w->text == title)) return w.get();
    }
    return nullptr;
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    if (!IsWindow(hwnd)) return 0;
    LONG_PTR old = 0;
    // Only the user data and the procedure are stored, and other indexes return 0 and change
    // nothing. A new procedure is the one that SendMessageA and DispatchMessageA call from then
    // on.
    if (index == GWLP_USERDATA) {
        old = hwnd->userData;
        hwnd->userData = value;
    } else if (index == GWLP_WNDPROC) {
        old = reinterpret_cast<LONG_PTR>(hwnd->proc);
        hwnd->proc = reinterpret_cast<WNDPROC>(value);
    }
    return old;
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
    if (!IsWindow(hwnd)) return 0;
    if (index == GWLP_USERDATA) return hwnd->userData;
    if (index == GWLP_WNDPROC) return reinterpret_cast<LONG_PTR>(hwnd->proc);
    return 0;
}

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // A null procedure returns 0.
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

int GetClassNameA(HWND hwnd, LPSTR buffer, int size) {
    if (!IsWindow(hwnd) || !buffer || size <= 0) return 0;
    // The name is cut to size minus 1 bytes and ended with 0, in the same way as WM_GETTEXT.
    size_t n = std::min<size_t>(hwnd->className.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, hwnd->className.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

HWND SetFocus(HWND hwnd) {
    if (!IsWindow(hwnd)) return nullptr;
    // The backend hook runs first, then the window gets WM_SETFOCUS. The window that loses the
    // focus hears nothing.
    if (S().backend && S().backend->focus) S().backend->focus(hwnd);
    SendMessageA(hwnd, WM_SETFOCUS, 0, 0);
    return hwnd;
}

short GetKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255) return 0;
    // Only the down state is kept, reported as the high bit, which makes the short negative. There
    // is no toggle state.
    return S().keyDown[virtualKey] ? static_cast<short>(0x8000) : 0;
}

// A null backend removes every hook.
void SetWindowBackend(const WindowBackend* backend) { S().backend = backend; }
const WindowBackend* CurrentWindowBackend() { return S().backend; }

namespace headless {
void SetKeyDown(int virtualKey, bool down) {
    if (virtualKey >= 0 && virtualKey < 256) S().keyDown[virtualKey] = down;
}
}  // namespace headless

// Menus are plain heap records. DestroyMenu frees a menu together with the submenus it holds.
HMENU CreateMenu() { return new Win32Menu; }
HMENU CreatePopupMenu() { return new Win32Menu; }

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
    if (!menu) return FALSE;
    MenuItem item{flags, idOrPopup, nullptr, text ? text : ""};
    // A popup item holds its submenu in place of an id, and its id is 0.
    if (flags & MF_POPUP) {
        item.popup = reinterpret_cast<HMENU>(idOrPopup);
        item.id = 0;
    }
    menu->items.push_back(item);
    return TRUE;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
    if (!IsWindow(hwnd)) return FALSE;
    // From here on the window owns the menu, and DestroyWindow destroys it. The previous menu is
    // neither destroyed nor returned.
    hwnd->menu = menu;
    if (S().backend && S().backend->menuSet) S().backend->menuSet(hwnd);
    return TRUE;
}

HMENU GetMenu(HWND hwnd) { return IsWindow(hwnd) ? hwnd->menu : nullptr; }

namespace {
MenuItem* FindItem(HMENU menu, UINT id) {
    if (!menu) return nullptr;
    for (auto& item : menu->items) {
        // Depth first, in item order, the first command item with the id wins. Separators and
        // popup items never match.
        if (!(item.flags & (MF_POPUP | MF_SEPARATOR)) && item.id == id) return &item;
        if (item.popup)
            if (MenuItem* found = FindItem(item.popup, id)) return found;
    }
    return nullptr;
}
}  // namespace

int EnableMenuItem(HMENU menu, UINT id, UINT enable) {
    MenuItem* item = FindItem(menu, id);
    if (!item) return -1;
    // Returns the old grayed bit, or -1 when no item has the id. Only the MF_GRAYED bit of enable
    // is used.
    int old = static_cast<int>(item->flags & MF_GRAYED);
    item->flags = (item->flags & ~MF_GRAYED) | (enable & MF_GRAYED);
    return old;
}

int CheckMenuItem(HMENU menu, UINT id, UINT check) {
    MenuItem* item = FindItem(menu, id);
    if (!item) return -1;
    int old = static_cast<int>(item->flags & MF_CHECKED);
    // Returns the old checked bit, or -1 when no item has the id. Only the MF_CHECKED bit of check
    // is used.
    item->flags = (item->flags & ~MF_CHECKED) | (check & MF_CHECKED);
    return old;
}

BOOL DestroyMenu(HMENU menu) {
    if (!menu) return FALSE;
    for (auto& item : menu->items)
        if (item.popup) DestroyMenu(item.popup);
    delete menu;
    return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT, int, int, int, HWND hwnd, const void*) {
    if (!menu || !IsWindow(hwnd)) return FALSE;
    // Without a backend hook, the menu shows nothing and the call returns FALSE.
    if (S().backend && S().backend->trackPopup) return S().backend->trackPopup(menu, hwnd);
    return FALSE;
}

struct Win32Accel {
    std::vector<ACCEL> entries;
};

HACCEL CreateAcceleratorTableA(const ACCEL* entries, int count) {
    if (!entries || count <= 0) return nullptr;
    auto* t = new Win32Accel;
    // The entries are copied, so the caller's array need not outlive the table.
    t->entries.assign(entries, entries + count);
    return t;
}

BOOL DestroyAcceleratorTable(HACCEL table) {
    delete table;
    return TRUE;
}

int TranslateAcceleratorA(HWND hwnd, HACCEL table, MSG* msg) {
    if (!table || !msg || !IsWindow(hwnd)) return 0;
    if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return 0;
    // Modifiers come from GetKeyState, which NoteKeys set when this message was removed from the
    // queue.
    const bool shift = GetKeyState(static_cast<int>(VK_SHIFT)) < 0;
    const bool ctrl = GetKeyState(static_cast<int>(VK_CONTROL)) < 0;
    const bool alt = GetKeyState(static_cast<int>(VK_MENU)) < 0;
    for (const ACCEL& a : table->entries) {
        if (!(a.fVirt & FVIRTKEY) || a.key != msg->wParam) continue;
        // Only FVIRTKEY entries match, and all three modifiers must match exactly. Example: a
        // Ctrl+S entry does not fire for Ctrl+Shift+S.
        if (bool(a.fVirt & FSHIFT) != shift || bool(a.fVirt & FCONTROL) != ctrl || bool(a.fVirt & FALT) != alt) continue;
        // The first matching entry sends WM_COMMAND directly, with 1 in the high word and cmd in
        // the low word.
        SendMessageA(hwnd, WM_COMMAND, (WPARAM{1} << 16) | a.cmd, 0);
        return 1;
    }
    return 0;
}

DWORD GetTickCount() {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // Milliseconds of the steady clock cut to 32 bits, which wrap about every 49.7 days. TickDiff
    // keeps timer comparisons right across the wrap.
    return static_cast<DWORD>(static_cast<uint64_t>(ms));
}

}  // namespace win32
