/*
 * Runs the board's display window on a thread of its own and links it to the core. The core thread
 * copies the LCD's frame into a shared panel and composes it into the window, inside a loaded skin
 * picture when there is one. The window thread turns keys, mouse buttons, drags, the wheel, moves,
 * dropped files and context-menu commands into keypad presses, pen touches, option changes and
 * run-end requests. The panel and the skin each have a mutex; where both are held at once, the
 * panel lock is taken first. DisplayRunStart waits until the window is published before installing
 * the LCD and status sinks, and DisplayRunEnd removes them before quitting the window and waiting
 * for its thread.
 */
#include "tamsk/host/Display.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "standin/win32/KernelObjects.h"
#include "standin/win32/PixelWindow.h"
#include "tamsk/board/HostThreads.h"
#include "tamsk/board/Options.h"
#include "tamsk/board/Rom.h"
#include "tamsk/board/RunLoop.h"
#include "tamsk/board/Scheduler.h"
#include "tamsk/board/Session.h"
#include "tamsk/board/Timing.h"
#include "tamsk/devices/Keypad.h"
#include "tamsk/devices/Lcd.h"
#include "tamsk/devices/TouchScreen.h"
#include "tamsk/host/KeyMap.h"
#include "tamsk/host/Skin.h"

namespace tamsk {

namespace {

constexpr char kWindowTitle[] = "Display";
constexpr char kVersion[] = "1.0.0.0";

// Published by the window thread once the window exists and cleared by DisplayRunEnd; callers load
// it and do nothing, or use no window, when it is null.
std::atomic<win32::PixelWindow*> g_window;
// The host slot of the window thread, freed at run end. g_threadStarted keeps a second power-on
// from opening a second window and lets DisplayRunEnd act only once.
unsigned g_threadSlot;
bool g_threadStarted;

// The skin in use (guarded: the core thread paints with it, the window thread replaces it).
std::mutex g_skinLock;
Skin g_skin;
// True only when a skin file loaded; while false, g_skin is an empty Skin, and Geometry, Compose
// and the mouse handling ignore it.
bool g_skinned;

// The panel as the core thread last painted it from the LCD. The window thread never reads the
// LCD or the board's memory (the core changes them as it runs): it takes the panel's size for the
// mouse from here, and paints a new skin around these pixels.
struct Panel {
    // Sizes of at least 1 keep the clamp in PenAt on a non-empty range.
    uint32_t width = 1, height = 1;
    bool framed = false;           // a frame is displayed (else the panel is white)
    std::vector<uint32_t> pixels;  // width x height, when framed
};
std::mutex g_panelLock;
Panel g_panel;

// Window thread only.
bool g_shiftToggle;   // flips with every press of Shift
// Whether Shift is down now, so a second press report without a release does not flip the toggle
// again; the About box also reads it.
bool g_shiftDown;
bool g_touching;      // the pen is down
int g_touchLeft, g_touchTop;  // where the touch area starts in the window
int g_pressedKey = -1;        // the skin key held by the mouse

// The panel's size from the LCD (core thread).
uint32_t LcdPanelWidth() {
    // When the LCD shows nothing, the size comes from the options, at least 1.
    const LcdDisplay& d = LcdShown;
    return d.shown ? d.width : uint32_t(Opt.DisplayWidth > 0 ? Opt.DisplayWidth : 1);
}
uint32_t LcdPanelHeight() {
    // Doubled lines make the panel twice the frame's height, e.g. a 2 x 2 frame with doubling
    // gives a 2 x 4 panel.
    const LcdDisplay& d = LcdShown;
    return d.shown ? d.height * (d.doubling ? 2 : 1)
                   : uint32_t(Opt.DisplayHeight > 0 ? Opt.DisplayHeight : 1);
}

// The panel's size as last painted (any thread).
void PanelSize(int32_t* width, int32_t* height) {
    std::lock_guard lock(g_panelLock);
    *width = int32_t(g_panel.width);
    *height = int32_t(g_panel.height);
}

// The window's client size and the LCD rectangle's corner for a panel of this size, with the skin's
// lock held.
void Geometry(int32_t pw, int32_t ph, int* width, int* height, int* lcdLeft, int* lcdTop) {
    // Without a skin the window is the panel itself. With one it grows to hold both the picture
    // and the panel at the skin's LCD corner: a 4 x 5 picture with the LCD at (1, 1) and a 2 x 4
    // panel gives max(4, 1+2) x max(5, 1+4) = 4 x 5.
    if (!g_skinned) {
        *width = pw;
        *height = ph;
        *lcdLeft = *lcdTop = 0;
        return;
    }
    *lcdLeft = g_skin.lcdLeft;
    *lcdTop = g_skin.lcdTop;
    *width = std::max(g_skin.width, g_skin.lcdLeft + pw);
    *height = std::max(g_skin.height, g_skin.lcdTop + ph);
}

// Paints the window from the panel last painted, inside the skin when one is in use (any thread).
void Compose(win32::PixelWindow* window) {
    // The panel lock is held through the whole paint, so DisplayRepaint cannot replace the pixels
    // midway; the skin lock is taken after it and let go as soon as the picture is copied.
    std::lock_guard panelLock(g_panelLock);
    const Panel& panel = g_panel;
    int width, height, left, top;
    std::unique_lock skinLock(g_skinLock);
    Geometry(int32_t(panel.width), int32_t(panel.height), &width, &height, &left, &top);
    if (!g_skinned) {
        skinLock.unlock();
        // Nothing displayed: an empty frame shows the window white.
        win32::PixelWindowSetFrame(window, panel.framed ? panel.pixels : std::vector<uint32_t>(), width, height);
        return;
    }
    // Window parts covered by neither the picture nor the panel stay white.
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0xFFFFFF);
    // Each picture row goes to the start of the same window row; Geometry made the window at least
    // as wide and tall as the picture, so every row fits.
    for (int y = 0; y < g_skin.height; ++y)
        std::memcpy(&pixels[size_t(y) * size_t(width)], &g_skin.bitmap[size_t(y) * size_t(g_skin.width)],
                    size_t(g_skin.width) * 4);
    skinLock.unlock();
    // The panel lies over the picture at the LCD corner; with no frame, its rectangle is whitened
    // so the picture does not show where the LCD is.
    if (panel.framed)
        for (uint32_t y = 0; y < panel.height; ++y)
            std::memcpy(&pixels[size_t(top + int(y)) * size_t(width) + size_t(left)],
                        &panel.pixels[size_t(y) * panel.width], size_t(panel.width) * 4);
    else
        for (uint32_t y = 0; y < panel.height; ++y)
            std::fill_n(&pixels[size_t(top + int(y)) * size_t(width) + size_t(left)], panel.width, 0xFFFFFFu);
    win32::PixelWindowSetFrame(window, pixels, width, height);
}

// Installed as the status sink: the line becomes the window's title, and nothing happens once the
// window is gone.
void StatusLine(const std::string& line) {
    if (win32::PixelWindow* window = g_window.load()) win32::PixelWindowSetTitle(window, line);
}

// The current position relative to the touch area, turned and clamped to the panel.
void PenAt(int x, int y, int32_t* px, int32_t* py) {
    // Window coordinates are made relative to the touch area, turned back by the skin's rotation
    // when a skin is used, then clamped so a drag off the panel reports its edge, e.g. (500, -5)
    // on a 240-wide panel gives (239, 0).
    int32_t tx = x - g_touchLeft, ty = y - g_touchTop;
    int32_t w, h;
    PanelSize(&w, &h);
    bool skinned;
    int32_t rotation;
    {
        std::lock_guard lock(g_skinLock);
        skinned = g_skinned;
        rotation = g_skin.rotation;
    }
    if (skinned) SkinTurnTouch(rotation, w, h, &tx, &ty);
    *px = std::clamp(tx, 0, w - 1);
    *py = std::clamp(ty, 0, h - 1);
}

void RequestRunEnd(int32_t code) { CpuRequestRunEnd(code); }

// Everything before the last slash, or "." when there is none; "/x" gives an empty string.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The running program's folder, or "." when its path cannot be found.
std::string ProgramFolder() {
    char path[4096] = {};
    if (win32::GetModuleFileName(nullptr, path, sizeof path) == 0) return ".";
    return FolderOf(path);
}

// Entries with id 0 and no text stand between groups of commands; only Always on Top carries a
// check, taken from the options. The chosen id runs through DisplayCommand on this thread, and a
// zero id does nothing.
void ShowContextMenu() {
    win32::PixelWindow* window = g_window.load();
    if (!window) return;
    const std::vector<win32::PopupItem> items = {
        {kCmdSoftReset, "Soft Reset", false},
        {kCmdHardReset, "Hard Reset", false},
        {0, "", false},
        {kCmdSaveState, "Save State...", false},
        {kCmdLoadState, "Load State...", false},
        {0, "", false},
        {kCmdSelectRom, "Select ROM...", false},
        {kCmdLoadSkin, "Load Skin...", false},
        {kCmdAlwaysOnTop, "Always on Top", Opt.AlwaysOnTop != 0},
        {0, "", false},
        {kCmdAbout, "About...", false},
        {kCmdExit, "Exit", false},
    };
    if (const unsigned id = win32::PixelWindowPopupMenu(window, items)) DisplayCommand(id);
}

// The window is placed at the saved corner less the LCD offset, so the saved position is the LCD's
// corner rather than the window's. The event handlers below are called on this thread while
// PixelWindowRun keeps it.
win32::DWORD WindowThread(void* argument) {
    HostSetThreadName("LCD Window Handler");
    auto* ready = static_cast<std::pair<std::mutex, std::condition_variable>*>(argument);
    int width, height, left, top;
    DisplayGeometry(&width, &height, &left, &top);
    win32::PixelWindowEvents events;
    events.key = DisplayKey;
    events.button = DisplayButton;
    events.motion = DisplayMotion;
    events.wheel = DisplayWheel;
    events.moved = DisplayMoved;
    events.dropped = DisplayDropped;
    events.close = DisplayClose;
    win32::PixelWindow* window =
        win32::PixelWindowCreate(kWindowTitle, Opt.CornerX - left, Opt.CornerY - top, width,
                                 height, Opt.AlwaysOnTop != 0, events);
    {
        // Signalled with the lock held: the creator returns (and its handshake on its stack is
        // gone) only once this thread has let the lock go.
        std::lock_guard lock(ready->first);
        g_window = window;
        ready->second.notify_all();
    }
    win32::PixelWindowRun(window);
    return 0;
}

}  // namespace

// Only power-on codes open the window, and only when none is open, so other run starts keep the
// window of the previous run. The skin is loaded and the panel sized before the thread starts,
// because the thread reads both to size the window; the wait then holds until g_window is set, so
// the sinks installed afterwards find the window present.
void DisplayRunStart(int32_t code) {
    if (code != kRunPowerOn && code != kRunPowerOnRestore) return;
    if (g_threadStarted) return;
    DisplayLoadSkin();
    {
        std::lock_guard lock(g_panelLock);
        g_panel = {LcdPanelWidth(), LcdPanelHeight(), false, {}};
    }
    std::pair<std::mutex, std::condition_variable> ready;
    g_threadSlot = HostCreateThread(WindowThread, &ready);
    g_threadStarted = true;
    {
        std::unique_lock lock(ready.first);
        ready.second.wait(lock, [] { return g_window.load() != nullptr; });
    }
    static const LcdDisplaySink sink = {DisplayRepaint};
    LcdSetDisplaySink(&sink);
    EvtSetStatusSink(StatusLine);
    DisplayRepaint();
}

// Only the exit code closes the window. The sinks go first so the core stops painting; the pointer
// is cleared before the quit so other callers see no window, and the thread is waited for before
// its slot is freed.
void DisplayRunEnd(int32_t code) {
    if (code != kRunExit || !g_threadStarted) return;
    LcdSetDisplaySink(nullptr);
    EvtSetStatusSink(nullptr);
    win32::PixelWindow* window = g_window.exchange(nullptr);
    win32::PixelWindowQuit(window);
    win32::WaitForSingleObject(HostThread(g_threadSlot), win32::INFINITE);
    HostFreeThread(g_threadSlot);
    g_threadStarted = false;
}

namespace {

// Runs `task` on the window's thread when the window exists (its window system belongs to that
// thread) and waits for it; before the window exists, on the calling thread without an owner.
template <typename Result>
Result OnWindowThread(const std::function<Result(win32::PixelWindow*)>& task) {
    win32::PixelWindow* window = g_window.load();
    if (!window) return task(nullptr);
    std::mutex lock;
    std::condition_variable doneSignal;
    bool done = false;
    // The posted task writes into these locals by reference, so this frame must stay alive until
    // done is set; the wait below ensures it.
    Result result{};
    win32::PixelWindowPost(window, [&] {
        Result r = task(window);
        std::lock_guard guard(lock);
        result = r;
        done = true;
        doneSignal.notify_all();
    });
    std::unique_lock guard(lock);
    doneSignal.wait(guard, [&] { return done; });
    return result;
}

bool DisplayShiftHeld() {
    return OnWindowThread<bool>([](win32::PixelWindow* window) { return win32::PixelWindowShiftHeld(window); });
}

// Copies the picked path with its terminating zero. A cancelled dialog (an empty path) or a path
// that would not fit in `size` bytes with that zero returns false and leaves `chosen` untouched.
bool DisplayRomDialog(const char* current, char* chosen, unsigned size) {
    const std::string start = current;
    const std::string path = OnWindowThread<std::string>([&](win32::PixelWindow* window) {
        std::string picked;
        if (!win32::PixelWindowFileDialog(window, false, "Open ROM File", "ROM File", "*.aei", "aei", start, &picked))
            picked.clear();
        return picked;
    });
    if (path.empty() || path.size() >= size) return false;
    std::memcpy(chosen, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

// Static so the table's address stays valid after this returns.
void DisplayInstall() {
    static const HostWindowHooks hooks = {DisplayRunStart, DisplayRunEnd, DisplayShiftHeld, DisplayRomDialog};
    HostSetWindowHooks(&hooks);
}

// A skin is used only when the options enable it with a non-empty name and it loads. On failure
// the reason goes to stderr and an empty Skin replaces the old one, so a failed load also drops
// the skin in use. Returns whether a skin is now used.
bool DisplayLoadSkin() {
    Skin skin;
    bool use = Opt.HasSkin && Opt.SkinName[0] != '\0';
    if (use) {
        std::string error;
        if (!SkinLoad(Opt.SkinName, &skin, &error)) {
            std::fprintf(stderr, "Skin not used: %s\n", error.c_str());
            use = false;
        }
    }
    std::lock_guard lock(g_skinLock);
    g_skin = std::move(skin);
    g_skinned = use;
    return use;
}

// The two locks are taken one after the other, never nested.
void DisplayGeometry(int* width, int* height, int* lcdLeft, int* lcdTop) {
    int32_t pw, ph;
    PanelSize(&pw, &ph);
    std::lock_guard lock(g_skinLock);
    Geometry(pw, ph, width, height, lcdLeft, lcdTop);
}

// Runs as the LCD sink: the LCD and the board's memory are read into a new panel without any lock,
// swapped in, then composed. When LcdFramePixels reports no frame, the pixels are dropped so the
// panel paints white.
void DisplayRepaint() {
    win32::PixelWindow* window = g_window.load();
    if (!window) return;
    const uint32_t pw = LcdPanelWidth(), ph = LcdPanelHeight();
    Panel panel{pw, ph, false, std::vector<uint32_t>(size_t(pw) * ph, 0xFFFFFF)};
    panel.framed = LcdFramePixels(panel.pixels.data(), pw, ph);
    if (!panel.framed) panel.pixels.clear();
    {
        std::lock_guard lock(g_panelLock);
        g_panel = std::move(panel);
    }
    Compose(window);
}

// The size is zeroed first, so with no window the result is 0 x 0 and empty.
std::vector<uint32_t> DisplayShownFrame(int* width, int* height) {
    win32::PixelWindow* window = g_window.load();
    *width = *height = 0;
    return window ? win32::PixelWindowFrame(window, width, height) : std::vector<uint32_t>();
}

std::string DisplayTitle() {
    win32::PixelWindow* window = g_window.load();
    return window ? win32::PixelWindowTitle(window) : std::string();
}

// Each new press of the Shift key flips the toggle that the key map reads, so Shift acts as a
// lock. Every key, Shift included, then goes through the map to a matrix position, and keys with
// none are dropped.
void DisplayKey(int virtualKey, int character, bool down, bool numLock) {
    if (virtualKey == 0x10) {
        if (down && !g_shiftDown) g_shiftToggle = !g_shiftToggle;
        g_shiftDown = down;
    }
    const uint8_t position =
        KeyMatrixPosition(KeyMapHostToDevice(virtualKey, character, g_shiftToggle, numLock));
    if (position != kNoMatrixKey) KeypadHostKey(position, down);
}

// Button 3 opens the context menu on press, and only button 1 goes on. A release ends the pen at
// the release point and lets go of a skin key held by the mouse, whichever was active.
void DisplayButton(int button, bool down, int x, int y) {
    if (button == 3) {
        if (down) ShowContextMenu();
        return;
    }
    if (button != 1) return;
    if (!down) {
        if (g_touching) {
            int32_t px, py;
            PenAt(x, y, &px, &py);
            TouchHostPen(false, px, py);
        }
        if (g_pressedKey >= 0) KeypadHostKey(unsigned(g_pressedKey), false);
        g_touching = false;
        g_pressedKey = -1;
        return;
    }
    std::unique_lock lock(g_skinLock);
    // Without a skin, the whole panel at the window's origin is the touch area, and a press
    // outside it does nothing.
    if (!g_skinned) {
        lock.unlock();
        g_touchLeft = g_touchTop = 0;
        int32_t pw, ph;
    PanelSize(&pw, &ph);
    if (x < 0 || y < 0 || x >= pw || y >= ph) return;
    } else {
        // With a skin, a press outside every region starts a window move; a key region holds its
        // matrix key until release, and only a touch region reaches the pen, with its top-left
        // corner as the touch origin.
        const SkinRegion* region = SkinRegionAt(g_skin, x, y);
        if (!region) {
            lock.unlock();
            if (win32::PixelWindow* window = g_window.load())
                win32::PixelWindowBeginMove(window);
            return;
        }
        if (region->code != kSkinTouchCode) {
            // region points into g_skin, so its code is read before the lock goes.
            const uint8_t position = KeyMatrixPosition(int(region->code));
            lock.unlock();
            if (position != kNoMatrixKey) {
                g_pressedKey = position;
                KeypadHostKey(position, true);
            }
            return;
        }
        g_touchLeft = region->left;
        g_touchTop = region->top;
        lock.unlock();
    }
    // From here DisplayMotion follows the pen until the release.
    g_touching = true;
    int32_t px, py;
    PenAt(x, y, &px, &py);
    TouchHostPen(true, px, py);
}

// Only drags that began on the touch area move the pen.
void DisplayMotion(int x, int y) {
    if (!g_touching) return;
    int32_t px, py;
    PenAt(x, y, &px, &py);
    TouchHostPen(true, px, py);
}

void DisplayWheel(int delta) { KeypadHostWheel(delta); }

// Stores the LCD's corner by adding back the offset that WindowThread subtracts.
void DisplayMoved(int x, int y) {
    int width, height, left, top;
    DisplayGeometry(&width, &height, &left, &top);
    std::lock_guard lock(OptLock());  // the core writes the options file from them
    Opt.CornerX = x + left;
    Opt.CornerY = y + top;
}

void DisplayClose() { RequestRunEnd(kRunExit); }

namespace {
// A session chosen by the user is checked whole before the run ends for it: one that cannot be
// restored is refused with a message, and the machine runs on as it was.
void LoadSession(const std::string& path) {
    // A path too long for the session buffer is refused with a message, as a bad file is; an empty
    // problem from SessCheck lets the load go ahead.
    const std::string problem = path.size() < kSessionPathSize ? SessCheck(path.c_str()) : "its path is too long";
    if (problem.empty()) {
        HostRequestRunEnd(kRunLoad, path.c_str());
    } else if (win32::PixelWindow* window = g_window.load()) {
        win32::PixelWindowInfoBox(window, "Load State",
                                  {path, "This file cannot be loaded as a session: " + problem + "."});
    }
}
}  // namespace

// ROM images and ROM lists restart the board with a hard reset on that path, ignored without a
// message when the path is too long for the options text; sessions go through the same check as
// Load State.
void DisplayDropped(const std::string& path) {
    switch (RomFileKind(path.c_str())) {
        case kFileRawImage:
        case kFileRomList:
            if (path.size() < kOptionTextSize) HostRequestRunEnd(kRunHardReset, path.c_str());
            return;
        case kFileSession:
            LoadSession(path);
            return;
        default:
            if (win32::PixelWindow* window = g_window.load())
                win32::PixelWindowInfoBox(window, "Unhandled file type",
                                          {"Sorry, these files are not supported at the moment"});
    }
}

// Called from the context menu on the window thread; the dialogs need the window, so without one
// the file commands do nothing.
void DisplayCommand(unsigned id) {
    win32::PixelWindow* window = g_window.load();
    std::string path;
    switch (id) {
        case kCmdExit: RequestRunEnd(kRunExit); return;
        case kCmdSoftReset: RequestRunEnd(kRunSoftReset); return;
        case kCmdHardReset: RequestRunEnd(kRunHardReset); return;
        case kCmdSelectRom:
            // Picking the ROM already in use requests nothing.
            if (window && win32::PixelWindowFileDialog(window, false, "Open ROM File", "ROM File",
                                                       "*.aei", "aei", RomPathCopy(), &path) &&
                path != RomPathCopy() && path.size() < kOptionTextSize)
                HostRequestRunEnd(kRunHardReset, path.c_str());
            return;
        case kCmdSaveState:
        case kCmdLoadState: {
            const bool save = id == kCmdSaveState;
            // A cancelled dialog ends the command. A save path too long for the session buffer is
            // dropped without a message, while a load is checked by LoadSession.
            if (!window || !win32::PixelWindowFileDialog(window, save, save ? "Save Session" : "Open Session",
                                                         "Session File (*.aes)", "*.aes", "aes", SessPathCopy(), &path))
                return;
            if (!save) {
                LoadSession(path);
            } else if (path.size() < kSessionPathSize) {
                HostRequestRunEnd(kRunSave, path.c_str());
            }
            return;
        }
        case kCmdAlwaysOnTop: {
            bool topmost;
            {
                // Flipped under the options lock because the core writes the options file; the
                // window learns the new state outside the lock.
                std::lock_guard lock(OptLock());
                Opt.AlwaysOnTop = !Opt.AlwaysOnTop;
                topmost = Opt.AlwaysOnTop != 0;
            }
            if (window) win32::PixelWindowSetTopmost(window, topmost);
            return;
        }
        case kCmdLoadSkin: {
            // The dialog opens in the current skin's folder, or in the program's folder when no
            // skin is named.
            const std::string start = Opt.SkinName[0] ? FolderOf(Opt.SkinName) : ProgramFolder();
            if (window && win32::PixelWindowFileDialog(window, false, "Load Skin",
                                                       "Emulator Skin Files (*.skin)", "*.skin",
                                                       "skin", start, &path)) {
                {
                    std::lock_guard lock(OptLock());
                    OptSetText(Opt.SkinName, path.c_str());
                    Opt.HasSkin = 1;
                }
                // A skin that fails to load leaves the window unskinned, and Compose paints the
                // bare panel.
                DisplayLoadSkin();
                // The panel as the core painted it last, inside the new skin: the board's memory
                // belongs to the core thread.
                if (window) Compose(window);
            }
            return;
        }
        case kCmdAbout: {
            std::vector<std::string> lines = {std::string("Version ") + kVersion,
                                              std::string(kMachineName) + " Version"};
            // Holding Shift adds the build date and time.
            if (g_shiftDown) lines.push_back(std::string("Built on ") + __DATE__ + " " + __TIME__);
            if (window) win32::PixelWindowInfoBox(window, "About", lines);
            return;
        }
        default: return;
    }
}

}  // namespace tamsk
