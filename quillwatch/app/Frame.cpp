// The frame window, its commands and the program's start-up and exit.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/SerialLinkPacket.h"
#include "quillwatch/app/App.h"
#include "quillwatch/app/TextWindows.h"
#include "quillwatch/engine/lang/DbgContext.h"
#include "quillwatch/engine/debugger/DebuggerContext.h"
#include "quillwatch/engine/debugger/FileCommands.h"
#include "quillwatch/engine/lang/Evaluator.h"
#include "quillwatch/engine/shell/Shell.h"
#include "quillwatch/link/DebuggerServices.h"
#include "quillwatch/link/HostShims.h"
#include "quillwatch/link/LinkSelector.h"
#include "quillwatch/link/SerialTransport.h"
#include "quillwatch/link/TcpTransport.h"
#include "standin/win32/Debugging.h"
#include "standin/win32/Dialogs.h"
#include "standin/win32/KernelObjects.h"
#include "standin/win32/MessageBox.h"
#include "standin/win32/WindowManager.h"

namespace quillwatch {

using namespace win32;

namespace {

constexpr char kFrameClass[] = "FrameWin";
constexpr char kNotImplemented[] = "This function not implemented yet";
constexpr char kAppError[] = "Application Error";
constexpr char kNotResponding[] =
    "The device is not responding to console commands. Make sure console stub is started on the device "
    "(using Shortcut-tap-tap-2) and that cable is connected. ";

// Preferences read at start-up, changed by the menus and dialogs, and written back after the
// message loop ends.
QuillwatchPrefs gPrefs;
QuillwatchOptions gOptions;
// Handles of the frame, the MDI client and the document windows; a slot is set to null once its
// window is gone, so OpenWindow makes it again.
AppWindows gWin{};
HACCEL gAccel = nullptr;
// Engine context made when the Debugger window first opens; until then, link changes are only
// stored and the engine is not told of new windows.
DbgContextType* gCtx = nullptr;
// Set by the signal handler and cleared by the main loop, which then posts WM_CLOSE; sig_atomic_t
// keeps that write valid inside a handler.
volatile sig_atomic_t gStopSignal = 0;
// Nonzero once start-up is done and the message loop is about to run; before that, a signal ends
// the process at once.
volatile sig_atomic_t gLoopRuns = 0;

// The find state shared by every window.
char gFindText[256];
// The dialog record points at gFindText, so the modeless dialog writes the searched text straight
// into that buffer.
FINDREPLACEA gFindRecord;
bool gFindOpen = false;
// Message number registered for the find dialog; it stays zero until QuillwatchMain registers it.
UINT gFindMessage = 0;

// Indexed by a baud command's offset from cmdBaudFirst, so the eight entries follow the order of
// the baud menu items (offset 2 gives 9600).
const uint32_t kBauds[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};

// The length field is always set to the structure's size here, whatever the stored record held.
WINDOWPLACEMENT ToWindowPlacement(const PrefsPlacement& p) {
    return WINDOWPLACEMENT{sizeof(WINDOWPLACEMENT), p.flags, p.showCmd, {p.minX, p.minY}, {p.maxX, p.maxY},
                           {p.left, p.top, p.right, p.bottom}};
}

PrefsPlacement FromWindowPlacement(const WINDOWPLACEMENT& w) {
    // A nonzero length marks the record as stored, which ApplyPlacement and the frame's start-up
    // placement test.
    return PrefsPlacement{44,
                          w.flags,
                          w.showCmd,
                          w.ptMinPosition.x,
                          w.ptMinPosition.y,
                          w.ptMaxPosition.x,
                          w.ptMaxPosition.y,
                          w.rcNormalPosition.left,
                          w.rcNormalPosition.top,
                          w.rcNormalPosition.right,
                          w.rcNormalPosition.bottom};
}

// The stored placement of each window (the record's five placements).
PrefsPlacement* StoredPlacement(HWND window) {
    // The frame is not among these: its placement is kept apart in gPrefs.frame.
    if (!window) return nullptr;
    if (window == gWin.debugger) return &gPrefs.windows[prefsDebugger];
    if (window == gWin.console) return &gPrefs.windows[prefsConsole];
    if (window == gWin.source) return &gPrefs.windows[prefsSource];
    if (window == gWin.registers) return &gPrefs.windows[prefsRegisters];
    if (window == gWin.remote) return &gPrefs.windows[prefsRemoteUI];
    return nullptr;
}

// Gives a window its stored placement; a window whose placement is unused (all zero) is shown
// maximized.
void ApplyPlacement(HWND window) {
    const PrefsPlacement* p = StoredPlacement(window);
    if (!p) return;
    // A record never stored has length zero, so the window falls back to maximized instead of a
    // placement of all zeros.
    if (p->length == 0) {
        ShowWindow(window, SW_SHOWMAXIMIZED);
        return;
    }
    const WINDOWPLACEMENT w = ToWindowPlacement(*p);
    SetWindowPlacement(window, &w);
}

// Unknown windows, destroyed windows and failed reads leave the stored record as it was.
void StorePlacement(HWND window) {
    PrefsPlacement* p = StoredPlacement(window);
    WINDOWPLACEMENT w{};
    if (p && IsWindow(window) && GetWindowPlacement(window, &w)) *p = FromWindowPlacement(w);
}

void StoreAllPlacements() {
    // Each window not open at this time fails the IsWindow test and keeps its last stored
    // placement.
    for (HWND w : {gWin.debugger, gWin.console, gWin.registers, gWin.source, gWin.remote}) StorePlacement(w);
}

// The edit controls the engine writes to follow the windows when they are made again.
void TellEngineWindows() {
    // Before the Debugger window has made the context, there is nothing to update; DebuggerInit is
    // given the edits directly instead.
    if (!gCtx) return;
    gDbgWindows = DbgWindows{AppEditOf(gWin.debugger), AppEditOf(gWin.console), AppEditOf(gWin.registers)};
    // The context's console is the Debugger window's edit, not the Console window's edit.
    gCtx->console = gDbgWindows.debugger;
}

// The Debugger window runs its lines through the command language.
void DebuggerLine(const char* line, LONG_PTR) {
    // Lines typed before the engine context exists are dropped.
    if (gCtx) DbgExecuteLine(gCtx, line, 0);
}

// The Console window runs its lines as device shell commands.
void ConsoleLine(const char* line, LONG_PTR) {
    // The shell takes a writable buffer, so the line is copied rather than passed as it is.
    std::string copy = line;
    ShellCmdExecute(copy.data());
}

// Opens the link the stored settings name (a link menu command and its port).
void OpenStoredLink() {
    const uint32_t cmd = gPrefs.linkCommand;
    if (cmd == cmdEmulator) {
        // The command-line port is used when one was given; zero means none was given, so the
        // default TCP port is used.
        HostTcpSetAddress(gPrefs.host, gOptions.port ? gOptions.port : tcpDefaultPort);
        PrvSetupLink(linkTcp, 0, gPrefs.baud, gPrefs.handshake, false);
    } else if (cmd == cmdUsb) {
        PrvSetupLink(linkUsb, 0, gPrefs.baud, gPrefs.handshake, false);
    } else {
        PrvSetupLink(linkSerial, static_cast<uint16_t>(gPrefs.serialPort), gPrefs.baud, gPrefs.handshake, false);
    }
}

HWND OpenWindow(uint32_t cmd) {
    // Any command other than the first three falls through to the Source slot.
    HWND* slot = cmd == cmdWinDebugger    ? &gWin.debugger
                 : cmd == cmdWinConsole   ? &gWin.console
                 : cmd == cmdWinRegisters ? &gWin.registers
                                          : &gWin.source;
    // An open window is only activated and focused; font, placement and engine wiring are applied
    // once, when the window is made.
    if (!IsWindow(*slot)) {
        if (cmd == cmdWinSource) {
            *slot = SourceWindowCreate(gWin.client, &gCtx);
        } else {
            const char* title = cmd == cmdWinDebugger ? "Debugger" : cmd == cmdWinConsole ? "Console" : "CPU Registers";
            // The registers window gets no line handler, so lines typed there run nothing.
            TextLineProc proc = cmd == cmdWinDebugger ? DebuggerLine : cmd == cmdWinConsole ? ConsoleLine : nullptr;
            *slot = TextWindowCreate(gWin.client, title, proc, cmd == cmdWinDebugger);
        }
        TextWindowSetFont(*slot, gPrefs.font);
        ApplyPlacement(*slot);
        if (cmd == cmdWinConsole) HostSetConsole(AppEditOf(*slot));
        // The first Debugger window makes the context with whichever of the Console and Registers
        // edits already exist; that is why start-up opens those two first.
        if (cmd == cmdWinDebugger && !gCtx) {
            gCtx = DebuggerInit(AppEditOf(gWin.debugger), AppEditOf(gWin.console), 0, AppEditOf(gWin.registers));
        } else {
            TellEngineWindows();
        }
    }
    // Sent even when the window already existed, so a menu or accelerator command brings it to the
    // front.
    SendMessageA(gWin.client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(*slot), 0);
    SetFocus(AppEditOf(*slot));
    return *slot;
}

// Runs one line in the Debugger window as if typed there.
void RunDebuggerLine(const std::string& line) {
    // Opening the window first ensures the line runs in, and shows up in, the Debugger window,
    // even after Close All.
    HWND edit = AppEditOf(OpenWindow(cmdWinDebugger));
    TextWindowType(edit, line.c_str());
}

void ShowError(const char* text) { MessageBox(gWin.frame, text, kAppError, MB_ICONERROR); }

// The device answers console commands, or the user is told how to make it.
bool DeviceAnswers() {
    // A zero status from the link check is taken to mean that the device answered.
    if (DbgRemoteLinkCheck() == 0) return true;
    MessageBox(gWin.frame, kNotResponding, kAppError, MB_ICONERROR);
    return false;
}

HWND ActiveEdit() {
    // Null when no document window is active; the find helpers then pass a null edit.
    HWND active = reinterpret_cast<HWND>(SendMessageA(gWin.client, WM_MDIGETACTIVE, 0, 0));
    return active ? AppEditOf(active) : nullptr;
}

void FindAgain(bool matchCase, bool down) {
    // With nothing searched yet, Find Next and Find Previous do nothing.
    if (!gFindText[0]) return;
    if (!TextWindowFind(ActiveEdit(), gFindText, matchCase, down)) {
        std::string text = std::string("No match found for \"") + gFindText + "\"";
        MessageBox(gWin.frame, text.c_str(), "Find", MB_OK);
    }
}

// The find dialog starts with the active window's selection.
void OpenFind() {
    // Only one modeless find dialog at a time; the flag is cleared when the dialog reports
    // FR_DIALOGTERM.
    if (gFindOpen) return;
    if (HWND edit = ActiveEdit()) {
        DWORD s = 0, e = 0;
        SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
        std::string text(static_cast<size_t>(GetWindowTextLengthA(edit)) + 1, '\0');
        GetWindowTextA(edit, text.data(), static_cast<int>(text.size()));
        // Only a non-empty selection that ends inside the text is taken, cut to fit the buffer;
        // e.g. text "abcd" with selection 1..3 gives "bc".
        std::string sel = e > s && e < text.size() ? text.substr(s, std::min<size_t>(e - s, sizeof gFindText - 1)) : "";
        // An empty selection keeps the previous search text, unless there is none yet.
        if (!sel.empty() || !gFindText[0]) std::snprintf(gFindText, sizeof gFindText, "%s", sel.c_str());
    }
    // The record is rebuilt on each opening with searching down preset, so the last dialog's flags
    // do not carry over.
    gFindRecord = FINDREPLACEA{sizeof gFindRecord, gWin.frame, FR_DOWN, gFindText, sizeof gFindText};
    gFindOpen = FindTextA(&gFindRecord) != nullptr;
}

// The font chooser; the chosen font goes to every window.
void ChooseTextFont() {
    LOGFONTA f{};
    const PrefsFont& p = gPrefs.font;
    f.lfHeight = p.height;
    f.lfWeight = p.weight;
    std::snprintf(f.lfFaceName, sizeof f.lfFaceName, "%s", p.faceName);
    // The dialog starts from the stored font through CF_INITTOLOGFONTSTRUCT.
    CHOOSEFONTA choose{sizeof choose, gWin.frame, &f, CF_INITTOLOGFONTSTRUCT};
    // A cancelled dialog changes neither the stored font nor the windows.
    if (!ChooseFontA(&choose)) return;
    gPrefs.font.height = f.lfHeight;
    std::snprintf(gPrefs.font.faceName, sizeof gPrefs.font.faceName, "%s", f.lfFaceName);
    // The Remote UI window is not part of this list, so it keeps its own font.
    for (HWND w : {gWin.debugger, gWin.console, gWin.registers, gWin.source})
        if (IsWindow(w)) TextWindowSetFont(w, gPrefs.font);
}

// The preferences dialog: the link to open (a COM port, the emulator, USB); the choice is stored
// and the link opened with it.
void ChoosePreferences() {
    static const std::vector<std::string> kLinks = {"Serial port COM 1", "Serial port COM 2", "Serial port COM 3",
                                                    "Serial port COM 4", "Emulator (TCP)",    "USB"};
    // The stored command's offset from cmdCom1 selects the starting row; a stored command outside
    // that range starts on the first row.
    const int current = gPrefs.linkCommand >= cmdCom1 && gPrefs.linkCommand <= cmdUsb
                            ? static_cast<int>(gPrefs.linkCommand - cmdCom1)
                            : 0;
    const LISTDIALOGA dialog{gWin.frame, "Preferences: Link", &kLinks, current};
    const int chosen = ChooseFromListA(&dialog);
    // The chosen row is turned back into a command by adding it to cmdCom1, so the rows must
    // follow the command numbers. Sending it through WM_COMMAND stores it and opens the link, as
    // the menu item does.
    if (chosen >= 0 && chosen < static_cast<int>(kLinks.size())) SendMessageA(gWin.frame, WM_COMMAND, cmdCom1 + static_cast<UINT>(chosen), 0);
}

void InstallDatabase() {
    if (!DeviceAnswers()) return;
    char path[1024] = {};
    // A nonzero result, a cancel for instance, ends the command before anything is sent to the
    // device.
    if (HostSelectDatabaseFile(AppEditOf(gWin.console), "Select VRX file...", path, sizeof path) != 0) return;
    HostWaitCursor();
    // The path is quoted so that spaces survive the shell's parsing.
    std::string line = std::string("import 0 \"") + path + "\"";
    uint32_t err = ShellCmdExecute(line.data());
    HostArrowCursor();
    if (err == 0) {
        // Symbols are loaded only after the database was imported without error.
        RunDebuggerLine(AppAddVrxLine(path));
    } else {
        char text[128];
        // The same error code is shown in decimal and in hex, e.g. 0x0305 reads as "(773, 0x305)".
        std::snprintf(text, sizeof text, "Error: (%u, 0x%X) while installing VRX file", err, err);
        ShowError(text);
    }
}

HMENU Popup(std::initializer_list<std::pair<UINT, const char*>> items) {
    HMENU m = CreatePopupMenu();
    // An entry with id 0 becomes a separator, and its text is not used.
    for (auto& [id, text] : items) AppendMenuA(m, id ? MF_STRING : MF_SEPARATOR, id, text);
    return m;
}

HMENU BuildMenu() {
    HMENU bar = CreateMenu();
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(Popup({{cmdOpen, "&Open"}, {cmdSave, "&Save"}, {cmdSaveAs, "Save &As"}, {0, nullptr},
                                                                  {cmdPageSetup, "Page Set&up"}, {cmdPrint, "&Print"}, {0, nullptr},
                                                                  {cmdExit, "E&xit"}})),
                "&File");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(Popup({{cmdUndo, "&Undo"}, {cmdRedo, "&Redo"}, {0, nullptr}, {cmdCut, "Cu&t"},
                                                                  {cmdCopy, "&Copy"}, {cmdPaste, "&Paste"}, {cmdSelectAll, "Select &All\tCtrl+A"},
                                                                  {0, nullptr}, {cmdFind, "&Find\tCtrl+F"}, {cmdFindNext, "Find &Next\tF3"},
                                                                  {0, nullptr}, {cmdFont, "F&ont"}})),
                "&Edit");
    // The numbered items carry the baud rates in the order of kBauds; OnInitMenu checks one of
    // them by its offset from cmdBaudFirst.
    HMENU conn = Popup({{40014, "2400"}, {40015, "4800"}, {40016, "9600"}, {40017, "19200"}, {40018, "38400"},
                        {40019, "57600"}, {40020, "115200"}, {40021, "230400"}, {0, nullptr}, {cmdHandshake, "&Handshake"},
                        {0, nullptr}, {40022, "COM &1"}, {40023, "COM &2"}, {40024, "COM &3"}, {40025, "COM &4"},
                        {cmdEmulator, "&Emulator"}, {cmdUsb, "&USB"}, {0, nullptr}, {cmdPreferences, "&Preferences..."}});
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(conn), "&Connection");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(Popup({{cmdBreak, "&Break\tF12"}, {cmdStepInto, "Step &Into\tF11"},
                                                                  {cmdStepOver, "Step &Over\tF10"}, {cmdGo, "&Go\tF5"},
                                                                  {cmdGoTill, "Go &Till\tShift+F5"}, {cmdToggleBreak, "Toggle Brea&kpoint\tF9"},
                                                                  {cmdDisassemble, "&Disassemble at Cursor"},
                                                                  {cmdShowLocation, "Show &Current Location"}, {0, nullptr},
                                                                  {cmdInstallDatabase, "Install Database and Load &Symbols\tF8"},
                                                                  {cmdLoadSymbols, "&Load Symbols\tCtrl+F12"},
                                                                  {cmdSymbolsForPc, "Load Symbols for current &Program Counter\tCtrl+Alt+F12"},
                                                                  {cmdRemoveSymbols, "&Remove all Symbols"}})),
                "&Source");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(Popup({{cmdCascade, "&Cascade"}, {cmdTile, "&Tile"}, {cmdArrange, "Arrange &Icons"},
                                                                  {cmdCloseAll, "Close &All"}, {0, nullptr},
                                                                  {cmdKeyboard, "&Keyboard Simulator"}, {0, nullptr},
                                                                  {cmdWinDebugger, "&Debugger\tAlt+1"}, {cmdWinConsole, "C&onsole\tAlt+2"},
                                                                  {cmdWinRegisters, "CPU &Registers"}, {cmdWinSource, "&Source\tAlt+3"}})),
                "&Window");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(Popup({{cmdAbout, "&About Quillwatch"}})), "&Help");
    return bar;
}

HACCEL BuildAccelerators() {
    // VK_F1 plus n is key F(n+1) because the function-key codes run in sequence: VK_F1 + 2 is F3,
    // and VK_F1 + 11 is F12.
    static const ACCEL kAccels[] = {
        {FVIRTKEY | FALT, '1', cmdWinDebugger},  {FVIRTKEY | FALT, '2', cmdWinConsole},
        {FVIRTKEY | FALT, '3', cmdWinSource},    {FVIRTKEY | FCONTROL, 'A', cmdSelectAll},
        {FVIRTKEY | FCONTROL, 'F', cmdFind},     {FVIRTKEY, VK_F1 + 2, cmdFindNext},
        {FVIRTKEY | FSHIFT, VK_F1 + 2, cmdFindPrevious}, {FVIRTKEY, VK_F1 + 4, cmdGo},
        {FVIRTKEY | FSHIFT, VK_F1 + 4, cmdGoTill}, {FVIRTKEY, VK_F1 + 7, cmdInstallDatabase},
        {FVIRTKEY, VK_F1 + 8, cmdToggleBreak},   {FVIRTKEY, VK_F1 + 9, cmdStepOver},
        {FVIRTKEY, VK_F1 + 10, cmdStepInto},     {FVIRTKEY, VK_F1 + 11, cmdBreak},
        {FVIRTKEY | FCONTROL, VK_F1 + 11, cmdLoadSymbols},
        {FVIRTKEY | FCONTROL | FALT, VK_F1 + 11, cmdSymbolsForPc},
    };
    // The table is built once at start-up and destroyed after the message loop ends.
    return CreateAcceleratorTableA(kAccels, static_cast<int>(sizeof kAccels / sizeof kAccels[0]));
}

void OnInitMenu(HMENU menu) {
    // Tested each time a menu opens, so the items follow the link state without being updated
    // elsewhere.
    const bool attached = DbgIsAttached();
    for (UINT id : {cmdStepInto, cmdStepOver, cmdGo, cmdToggleBreak, cmdGoTill, cmdDisassemble, cmdShowLocation, cmdSymbolsForPc})
        EnableMenuItem(menu, id, attached ? MF_ENABLED : MF_GRAYED);
    // Break, Load Symbols and Install Database are enabled only while the debugger is not
    // attached, the opposite of the stepping commands.
    for (UINT id : {cmdLoadSymbols, cmdBreak, cmdInstallDatabase}) EnableMenuItem(menu, id, attached ? MF_GRAYED : MF_ENABLED);
    // Eight baud items, the same count as kBauds; only the stored one is checked.
    for (uint32_t i = 0; i < 8; ++i)
        CheckMenuItem(menu, cmdBaudFirst + i, gPrefs.baudCommand == cmdBaudFirst + i ? MF_CHECKED : 0);
}

// The frame's commands; false for the ones that go to the active child.
bool OnCommand(UINT id) {
    // Baud change: the rate is looked up from the command's offset, e.g. cmdBaudFirst + 6 gives
    // 115200. The link is reopened only once the engine context exists.
    if (id >= cmdBaudFirst && id <= cmdBaudLast) {
        gPrefs.baudCommand = id;
        gPrefs.baud = kBauds[id - cmdBaudFirst];
        if (gCtx) OpenStoredLink();
        return true;
    }
    if (id >= cmdCom1 && id <= cmdUsb) {
        gPrefs.linkCommand = id;
        // Only the COM commands set the port number (cmdCom3 gives 3); the emulator and USB keep
        // the last one.
        if (id <= cmdCom4) gPrefs.serialPort = id - cmdCom1 + 1;
        if (gCtx) OpenStoredLink();
        return true;
    }
    switch (id) {
        case cmdWinDebugger:
        case cmdWinConsole:
        case cmdWinRegisters:
        case cmdWinSource: OpenWindow(id); return true;
        case cmdOpen:
        case cmdSave:
        case cmdSaveAs:
        case cmdPageSetup:
        case cmdPrint: ShowError(kNotImplemented); return true;
        case cmdExit: PostMessageA(gWin.frame, WM_CLOSE, 0, 0); return true;
        case cmdCloseAll:
            // Every document window closes; each keeps its placement, and opens again from the
            // Window menu.
            StoreAllPlacements();
            // The slots are nulled even for windows already closed, so OpenWindow always finds an
            // empty slot to fill.
            for (HWND* w : {&gWin.source, &gWin.remote, &gWin.registers, &gWin.console, &gWin.debugger}) {
                if (IsWindow(*w)) DestroyWindow(*w);
                *w = nullptr;
            }
            // The host stops writing to the Console edit that was just destroyed, and the engine
            // is given the now-missing windows.
            HostSetConsole(nullptr);
            TellEngineWindows();
            return true;
        case cmdPreferences: ChoosePreferences(); return true;
        case cmdCascade:
            SendMessageA(gWin.client, WM_MDICASCADE, 0, 0);
            return true;
        case cmdTile:
            SendMessageA(gWin.client, WM_MDITILE, 0, 0);
            return true;
        case cmdArrange:
            SendMessageA(gWin.client, WM_MDIICONARRANGE, 0, 0);
            return true;
        case cmdHandshake:
            // The toggle takes effect at once by reopening the link, once the context exists.
            gPrefs.handshake = !gPrefs.handshake;
            if (gCtx) OpenStoredLink();
            return true;
        case cmdAbout: MessageBox(gWin.frame, "Quillwatch: the remote 68K debugger", "About Quillwatch", MB_OK); return true;
        case cmdKeyboard:
            // The Remote UI window is made and placed only once; later commands pass the existing
            // window back to RemoteWindowOpen.
            if (!IsWindow(gWin.remote)) {
                gWin.remote = RemoteWindowOpen(gWin.client, nullptr);
                ApplyPlacement(gWin.remote);
            }
            RemoteWindowOpen(gWin.client, gWin.remote);
            return true;
        case cmdRemoteClosed:
            // The placement is saved as the window closes, so its next opening restores it.
            StorePlacement(gWin.remote);
            gWin.remote = nullptr;
            return true;
        // The menu and accelerator commands of the debugger are typed as command-language lines,
        // so they show in the Debugger window like typed commands.
        case cmdStepInto: RunDebuggerLine("sym \\si"); return true;
        case cmdStepOver: RunDebuggerLine("sym \\so"); return true;
        case cmdGo: RunDebuggerLine("g"); return true;
        case cmdToggleBreak: RunDebuggerLine("sym \\line \\br"); return true;
        case cmdRemoveSymbols: RunDebuggerLine("sym \\reset"); return true;
        case cmdGoTill: RunDebuggerLine("sym \\line \\gt"); return true;
        case cmdDisassemble: RunDebuggerLine("sym \\line \\il"); return true;
        case cmdShowLocation:
            RunDebuggerLine("att");
            // Brings the Debugger window forward after the command, where its output went.
            OpenWindow(cmdWinDebugger);
            return true;
        case cmdLoadSymbols:
            if (DeviceAnswers()) RunDebuggerLine("sym \\add");
            return true;
        case cmdSymbolsForPc: RunDebuggerLine("sym \\add pc"); return true;
        case cmdBreak:
            // The break key is sent only if the device answers console commands; if not, the user
            // is shown how to start it.
            if (DeviceAnswers()) DbgSendBreakKey();
            return true;
        case cmdInstallDatabase: InstallDatabase(); return true;
        case cmdChildActivated: return true;  // a document was activated: it has the keys already
        case cmdFind: OpenFind(); return true;
        case cmdFont: ChooseTextFont(); return true;
        // Repeats the last search with the case setting last chosen in the dialog; Find Next
        // always searches down and Find Previous up.
        case cmdFindNext: FindAgain(gFindRecord.Flags & FR_MATCHCASE, true); return true;
        case cmdFindPrevious: FindAgain(gFindRecord.Flags & FR_MATCHCASE, false); return true;
        // Unknown commands go to the active document window in FrameWndProc.
        default: return false;
    }
}

LRESULT FrameWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The nonzero test keeps message 0 (WM_NULL) from being taken for a find message before the
    // number is registered.
    if (msg == gFindMessage && gFindMessage) {
        auto* r = reinterpret_cast<FINDREPLACEA*>(lParam);
        if (r->Flags & FR_DIALOGTERM)
            gFindOpen = false;
        else if (r->Flags & FR_FINDNEXT)
            FindAgain(r->Flags & FR_MATCHCASE, r->Flags & FR_DOWN);
        return 0;
    }
    switch (msg) {
        case WM_CREATE:
            gWin.client = CreateWindowExA(0, MDICLIENT_CLASSA, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, hwnd, nullptr, nullptr,
                                          nullptr);
            // Timer 1 drives idle work every 500 ms; its id is tested in WM_TIMER and it is killed
            // in WM_DESTROY.
            SetTimer(hwnd, 1, 500, nullptr);
            return 0;
        case WM_TIMER:
            // Skipped while a command runs its own message pump, so idle work does not cut into
            // that command's exchange with the device.
            if (wParam == 1 && gCtx && !HostIsPumping()) {  // not inside a command's own pump
                DbgIdleProcess();
                SourceWatchSymbolFiles();
            }
            return 0;
        case WM_INITMENUPOPUP: OnInitMenu(reinterpret_cast<HMENU>(wParam)); return 0;
        case WM_COMMAND: {
            // The command id is the low word of wParam; the high word tells menus from
            // accelerators and is not used here.
            const UINT id = static_cast<UINT>(wParam & 0xFFFF);
            if (OnCommand(id)) return 0;
            // Commands the frame does not handle, such as the edit commands, go to the active
            // document window with the original parameters.
            HWND active = reinterpret_cast<HWND>(SendMessageA(gWin.client, WM_MDIGETACTIVE, 0, 0));
            if (active) SendMessageA(active, WM_COMMAND, wParam, lParam);
            return 0;
        }
        case WM_KEYDOWN:
        case WM_CHAR:
            // Keys that reach the frame itself belong to the Remote UI window when it is active.
            if (IsWindow(gWin.remote) && SendMessageA(gWin.client, WM_MDIGETACTIVE, 0, 0) == reinterpret_cast<LRESULT>(gWin.remote))
                SendMessageA(gWin.remote, msg, wParam, lParam);
            return 0;
        case WM_DESTROY:
            // The documents still exist: their placements are stored with the frame's.
            KillTimer(hwnd, 1);
            // WM_DESTROY reaches the frame before its children are destroyed, so their placements
            // can still be read here.
            StoreAllPlacements();
            {
                WINDOWPLACEMENT w{};
                if (GetWindowPlacement(hwnd, &w)) gPrefs.frame = FromWindowPlacement(w);
            }
            // Exit code 0 reaches the main loop as WM_QUIT's wParam.
            PostQuitMessage(0);
            return 0;
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

// Until the message loop runs nothing has been changed or stored, and the start may wait long
// (a link that connects to a host that does not answer): a signal then ends the program at once,
// with the status of a clean end. From then on it closes the program as Exit does.
void OnStopSignal(int) {
    // _exit skips atexit handlers and stdio flushing, and is allowed inside a signal handler.
    if (!gLoopRuns) _exit(0);
    gStopSignal = 1;
    // The main loop then posts WM_CLOSE, and preferences are written as on a normal exit.
    HostRequestStop();  // a command that runs long hears it in its message pump
}

// The program starts with SIGINT and SIGTERM blocked (Main.cpp); a signal that came since is taken
// as soon as they are let through. Threads made before keep them blocked, so the handler runs on
// this one.
void LetStopSignalsThrough() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // pthread_sigmask affects only the calling thread, which is why the handler runs on this one.
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

// The window that headless input is typed into: the Debugger window, or with --console the
// Console window.
HWND HeadlessEdit() { return AppEditOf(gOptions.console ? gWin.console : gWin.debugger); }

// Headless: lines on standard input are typed into that window; its new text goes to standard
// output. False once the input has ended.
bool FeedStandardInput(std::string& pending, size_t& echoed) {
    // A missing window ends the feed: the false return makes the main loop close the frame.
    HWND edit = HeadlessEdit();
    if (!IsWindow(edit)) return false;
    bool open = true;
    pollfd p{0, POLLIN, 0};
    // A timeout of 0 makes the poll non-blocking, so the message loop keeps running while input is
    // idle.
    if (poll(&p, 1, 0) > 0) {
        char buf[1024];
        ssize_t n = read(0, buf, sizeof buf);
        // A read of 0 is end of input; the lines already pending are still typed before false is
        // returned.
        if (n <= 0)
            open = false;
        else
            pending.append(buf, static_cast<size_t>(n));
    }
    size_t nl;
    // Once the program is asked to end, no further line is started.
    while (!HostStopRequested() && (nl = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        // A CR LF line end from standard input loses its CR, so "g\r\n" is typed as "g".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        TextWindowType(edit, line.c_str());
    }
    int len = GetWindowTextLengthA(edit);
    // Only text past the previously echoed length is printed; if the window's text shrank, nothing
    // is printed and the mark drops to the new length.
    if (static_cast<size_t>(len) > echoed) {
        std::string text(static_cast<size_t>(len) + 1, '\0');
        GetWindowTextA(edit, text.data(), len + 1);
        text.resize(static_cast<size_t>(len));
        for (size_t i = echoed; i < text.size(); ++i)
            if (text[i] != '\r') std::fputc(text[i], stdout);
        std::fflush(stdout);
    }
    echoed = static_cast<size_t>(len);
    return open;
}

}  // namespace

// Returns a copy of the handles, so the caller cannot change the frame's slots.
AppWindows AppGetWindows() { return gWin; }

namespace {

// The ROM listing from the command line: needs no link and no window; the command's messages go
// to standard output and its status is the exit code.
int RunRomListing(const std::vector<std::string>& files) {
    // A context of its own, apart from gCtx and any link, used only for this listing.
    auto* ctx = static_cast<DbgContextType*>(DbgAllocBuffer(sizeof(DbgContextType)));
    if (!ctx) return 1;
    // A hidden rich-edit control, with no parent, collects the command's messages, which are
    // copied out once it returns.
    ctx->console = CreateWindowExA(0, RICHEDIT_CLASSA, "", 0, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    ctx->symbolsOn = 1;
    // Uses the first three of the given files, so three are needed.
    const uint16_t status = CmdRomListing(ctx, files[0].c_str(), files[1].c_str(), files[2].c_str());
    std::string text(static_cast<size_t>(GetWindowTextLengthA(ctx->console)) + 1, '\0');
    // The text is cut to the length actually copied.
    text.resize(static_cast<size_t>(GetWindowTextA(ctx->console, text.data(), static_cast<int>(text.size()))));
    for (char c : text)
        if (c != '\r') std::fputc(c, stdout);  // the edit control keeps CR LF line ends
    std::fflush(stdout);
    DestroyWindow(ctx->console);
    DbgFreeBuffer(ctx);
    // The 16-bit status of the listing command becomes the process's exit code.
    return status;
}

}  // namespace

int QuillwatchMain(int argc, const char* const* argv) {
    if (!ParseOptions(argc, argv, &gOptions)) {
        // Bad options print the error and the usage text and end with status 2, before any window
        // is made.
        std::fprintf(stderr, "quillwatch: %s\n%s", gOptions.error.c_str(), kUsageText);
        return 2;
    }
    if (gOptions.help) {
        std::fputs(kUsageText, stdout);
        return 0;
    }
    if (!gOptions.romListing.empty()) {
        // Handlers are not installed on this path, so a signal ends the listing with its default
        // action.
        LetStopSignalsThrough();  // a listing that a signal cuts short ends by it
        return RunRomListing(gOptions.romListing);
    }
    // Handlers are installed while the signals are still blocked, so a signal that came earlier
    // runs the handler and does not end the process by default.
    signal(SIGINT, OnStopSignal);
    signal(SIGTERM, OnStopSignal);
    LetStopSignalsThrough();
    // COM ports 1 to 4 can be mapped to device paths; a given port number selects its index, and
    // index 0 is not read here.
    for (int i = 1; i <= 4; ++i)
        if (!gOptions.comPaths[i].empty()) HostSerSetPortPath(static_cast<uint16_t>(i), gOptions.comPaths[i].c_str());
    if (!gOptions.pipePath.empty()) HostSerSetPipePath(gOptions.pipePath.c_str());
    // The GUI backend is used only if headless mode was not requested and a display can be opened.
    const bool graphical = !gOptions.headless && UseGtkBackend();
    if (!gOptions.headless && !graphical)
        std::fprintf(stderr, "quillwatch: no display could be opened; running headless (see --help)\n");
    MessageBoxSetGraphical(graphical);

    HostFileFault prefsFault = hostFileOk;
    // The screen size is passed to the preferences reader along with the file name.
    PrefsRead(kPrefsFileName, &gPrefs, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), &prefsFault);
    if (prefsFault == hostFileNotRegular)
        std::fprintf(stderr, "quillwatch: %s is not a regular file: the defaults are used\n", kPrefsFileName);
    // A host given on the command line selects the emulator link unless a link was also given; a
    // negative link means none was given.
    if (gOptions.hasHost) {
        gPrefs.host = gOptions.host;
        if (gOptions.link < 0) gOptions.link = cmdEmulator;
    }
    if (gOptions.link == 0) {
        gPrefs.linkCommand = cmdCom1;  // a COM link on port 0: the emulator's pipe
        gPrefs.serialPort = 0;
    } else if (gOptions.link > 0) {
        gPrefs.linkCommand = static_cast<uint32_t>(gOptions.link);
        // Only the COM commands set the port; e.g. link cmdCom2 gives port 2.
        if (gOptions.link <= static_cast<int>(cmdCom4)) gPrefs.serialPort = static_cast<uint32_t>(gOptions.link - cmdCom1 + 1);
    }
    HostSetDialogFolder(gPrefs.folder, sizeof gPrefs.folder);

    // Registered before the frame exists, so FrameWndProc can know find-dialog messages from the
    // first message on.
    gFindMessage = RegisterWindowMessageA(FINDMSGSTRINGA);
    WNDCLASSA wc{};
    wc.lpfnWndProc = FrameWndProc;
    wc.lpszClassName = kFrameClass;
    RegisterClassA(&wc);
    TextWindowsRegister();
    gAccel = BuildAccelerators();
    gWin.frame = CreateWindowExA(0, kFrameClass, "Vantor Debugger", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    SetMenu(gWin.frame, BuildMenu());
    HostSetMainWindow(gWin.frame);
    // The stored frame placement (maximized by default); none stored: shown as made.
    if (gPrefs.frame.length != 0) {
        const WINDOWPLACEMENT frame = ToWindowPlacement(gPrefs.frame);
        SetWindowPlacement(gWin.frame, &frame);
    }
    UpdateWindow(gWin.frame);

    // Registers and Console come before Debugger, so DebuggerInit gets their edits; the second
    // Debugger command only brings it back to the front after Source opens.
    for (uint32_t cmd : {cmdWinRegisters, cmdWinConsole, cmdWinDebugger, cmdWinSource, cmdWinDebugger})
        SendMessageA(gWin.frame, WM_COMMAND, cmd, 0);
    // The stored baud rate is taken without opening the link: the link opens once, below, since a
    // device that accepts a single connection (the OS's debugger link) keeps the first one.
    if (gPrefs.baudCommand >= cmdBaudFirst && gPrefs.baudCommand <= cmdBaudLast)
        gPrefs.baud = kBauds[gPrefs.baudCommand - cmdBaudFirst];
    // A COM link on port 0 is opened directly; other links go through OnCommand, which stores the
    // choice and opens the link once.
    if (gPrefs.serialPort == 0 && gPrefs.linkCommand >= cmdCom1 && gPrefs.linkCommand <= cmdCom4)
        OpenStoredLink();  // the pipe has no menu item: it is the stored COM link on port 0
    else
        SendMessageA(gWin.frame, WM_COMMAND, gPrefs.linkCommand, 0);

    // From here on, a signal asks the loop to close the frame instead of ending the process.
    gLoopRuns = 1;
    std::string pending;
    // Text already in the window at start-up is counted as echoed, so it is not printed on
    // standard output.
    size_t echoed = static_cast<size_t>(GetWindowTextLengthA(HeadlessEdit()));
    if (gOptions.headless) FeedStandardInput(pending, echoed);
    MSG msg{};
    int code = 0;
    // PeekMessage with a short sleep keeps standard input polled even when no window message
    // arrives.
    for (;;) {
        if (gStopSignal) {
            gStopSignal = 0;
            // The frame closes as with Exit, so placements are stored and preferences are written
            // below.
            if (IsWindow(gWin.frame)) PostMessageA(gWin.frame, WM_CLOSE, 0, 0);
        }
        // At end of input WM_CLOSE is posted; once the frame is gone, the IsWindow test stops it
        // from being posted again.
        if (gOptions.headless && IsWindow(gWin.frame) && !FeedStandardInput(pending, echoed))
            PostMessageA(gWin.frame, WM_CLOSE, 0, 0);
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            Sleep(5);
            continue;
        }
        if (msg.message == WM_QUIT) {
            code = static_cast<int>(msg.wParam);
            break;
        }
        // Accelerator keys become WM_COMMAND messages for the frame, and are not translated or
        // dispatched further.
        if (IsWindow(gWin.frame) && TranslateAcceleratorA(gWin.frame, gAccel, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // Preferences are written once the loop has ended; a failure is reported but does not change
    // the exit code.
    if (!PrefsWrite(kPrefsFileName, gPrefs, &prefsFault))
        std::fprintf(stderr, "quillwatch: cannot write %s%s\n", kPrefsFileName, HostFileFaultText(prefsFault));
    DestroyAcceleratorTable(gAccel);
    return code;
}

}  // namespace quillwatch
