// The debugger program: its preferences file, command line and text windows in-process, and the
// built program against the device simulator over each link (headless) and on a real display
// (Xvfb, keys typed with xdotool).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "../../link/tests/support/DevSim.h"
#include "common/tests/ChildProgram.h"
#include "quillwatch/app/App.h"
#include "quillwatch/app/Prefs.h"
#include "quillwatch/app/TextWindows.h"
#include "quillwatch/engine/debugger/RunControl.h"
#include "quillwatch/engine/debugger/SymbolFiles.h"
#include "quillwatch/link/DebuggerServices.h"
#include "quillwatch/link/HostShims.h"
#include "standin/win32/Dialogs.h"
#include "standin/win32/KernelObjects.h"
#include "standin/win32/WindowManager.h"

// The toolkit keeps font and type caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libpango\nleak:libgtk\nleak:libgdk\nleak:libglib\n"
           "leak:libgobject\nleak:libcairo\nleak:libharfbuzz\nleak:libX11\nleak:libgio\n";
}

namespace {

using namespace quillwatch;
using quillwatch::DbgContextType;
using quillwatch::test::CommandOutput;
using quillwatch::test::DevSim;
using quillwatch::test::Socat;
using quillwatch::test::TempDir;
using vantor::testing::ChildProgram;
using vantor::testing::WaitFor;

const std::string kProgram = VANTOR_BIN_DIR "/quillwatch";

TEST(Prefs, DefaultsRoundTripAndDamagedFiles) {
    QuillwatchPrefs d;
    PrefsDefaults(&d, 1000, 800);
    EXPECT_STREQ(d.font.faceName, "Lucida Console");
    EXPECT_EQ(d.font.height, -11);
    EXPECT_EQ(d.frame.showCmd, 3u);
    EXPECT_EQ(d.frame.right, 990);
    EXPECT_EQ(d.windows[3].left, 1000 - 1000 / 7);
    EXPECT_EQ(d.linkCommand, 40022u);
    EXPECT_EQ(d.baud, 57600u);
    EXPECT_EQ(d.host, 0x7F000001u);

    // A record goes out and comes back field by field, little-endian at the fixed offsets.
    QuillwatchPrefs p = d;
    p.linkCommand = 40026;
    p.host = 0x0A000002;
    p.handshake = 1;
    std::strcpy(p.folder, "/home/dev/roms/");
    uint8_t bytes[kPrefsSize];
    PrefsEncode(p, bytes);
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 2400);
    EXPECT_EQ(bytes[330] | bytes[331] << 8, 40026);
    EXPECT_EQ(bytes[348], 0x02);
    EXPECT_EQ(bytes[351], 0x0A);
    EXPECT_EQ(std::memcmp(bytes + 30, "Lucida Console", 14), 0);
    QuillwatchPrefs back;
    ASSERT_TRUE(PrefsDecode(bytes, sizeof bytes, &back, 1000, 800));
    EXPECT_EQ(back.linkCommand, 40026u);
    EXPECT_EQ(back.host, 0x0A000002u);
    EXPECT_EQ(back.handshake, 1);
    EXPECT_STREQ(back.folder, "/home/dev/roms/");
    EXPECT_EQ(back.windows[4].bottom, d.windows[4].bottom);

    // Texts without their terminating zero are cut, never read past.
    std::memset(bytes + 30, 'F', 32);
    std::memset(bytes + 352, 'D', kPrefsSize - 352);
    ASSERT_TRUE(PrefsDecode(bytes, sizeof bytes, &back, 1000, 800));
    EXPECT_EQ(std::strlen(back.font.faceName), 31u);
    EXPECT_EQ(std::strlen(back.folder), kPrefsSize - 352 - 1);

    // Short, empty or of another size: the defaults.
    struct Case {
        size_t size;
        uint16_t sizeField;
    } cases[] = {{kPrefsSize - 1, 2400}, {0, 2400}, {kPrefsSize, 2399}};
    for (const Case& c : cases) {
        PrefsEncode(p, bytes);
        bytes[0] = static_cast<uint8_t>(c.sizeField);
        bytes[1] = static_cast<uint8_t>(c.sizeField >> 8);
        EXPECT_FALSE(PrefsDecode(bytes, c.size, &back, 1000, 800)) << c.size;
        EXPECT_EQ(back.linkCommand, 40022u);
        EXPECT_EQ(back.host, 0x7F000001u);
    }
    // Values out of range take their defaults, each on its own: the stored commands are sent to
    // the frame at start-up (40007 would end the program, 40004 open a box).
    struct Damage {
        size_t at;
        uint32_t value;
    } damages[] = {{330, 40007}, {330, 40004}, {330, 0xFFFFFFFF}, {342, 40022}, {342, 7}, {334, 9}, {62, 45},
                   {62 + 8, 99}, {106 + 28, 0x7FFFFFFF}, {2, 100000}};
    for (const Damage& dmg : damages) {
        PrefsEncode(p, bytes);
        for (int i = 0; i < 4; ++i) bytes[dmg.at + i] = static_cast<uint8_t>(dmg.value >> (8 * i));
        if (dmg.at == 106 + 28) bytes[106 + 36] = 0;  // left beyond right
        ASSERT_TRUE(PrefsDecode(bytes, sizeof bytes, &back, 1000, 800)) << dmg.at;
        EXPECT_EQ(back.linkCommand, dmg.at == 330 ? 40022u : 40026u) << dmg.at;
        EXPECT_EQ(back.baudCommand, dmg.at == 342 ? 40019u : p.baudCommand) << dmg.at;
        EXPECT_EQ(back.baud, dmg.at == 342 ? 57600u : p.baud) << dmg.at;
        EXPECT_EQ(back.serialPort, dmg.at == 334 ? 1u : p.serialPort) << dmg.at;
        EXPECT_EQ(back.frame.showCmd, 3u) << dmg.at;
        EXPECT_EQ(back.frame.length, 44u) << dmg.at;
        EXPECT_EQ(back.windows[0].right, d.windows[0].right) << dmg.at;
        EXPECT_EQ(back.font.height, -11) << dmg.at;
        EXPECT_EQ(back.host, 0x0A000002u) << dmg.at;  // the fields around stay
    }

    TempDir dir;
    EXPECT_FALSE(PrefsRead((dir.path() + "/none").c_str(), &back, 1000, 800));
    ASSERT_TRUE(PrefsWrite((dir.path() + "/prefs").c_str(), p));
    EXPECT_TRUE(PrefsRead((dir.path() + "/prefs").c_str(), &back, 1000, 800));
    EXPECT_EQ(back.host, 0x0A000002u);
}

TEST(Options, HostArgumentAndOptions) {
    struct Case {
        std::vector<const char*> args;
        bool ok, hasHost;
        uint32_t host;
        uint16_t port;
        int link;
    } cases[] = {
        {{}, true, false, 0, 0, -1},
        {{"10.1.2.3"}, true, true, 0x0A010203, 0, -1},
        {{"127.0.0.1:2345"}, true, true, 0x7F000001, 2345, -1},
        {{"localhost"}, true, true, 0x7F000001, 0, -1},
        {{"1.2.3.4", "5.6.7.8"}, true, false, 0, 0, -1},  // more than one: none
        {{"--link", "pipe"}, true, false, 0, 0, 0},
        {{"--link", "com3", "--com3", "/dev/ttyUSB0"}, true, false, 0, 0, 40024},
        {{"--link", "usb"}, true, false, 0, 0, 40027},
        {{"--link", "modem"}, false, false, 0, 0, -1},
        {{"--com1"}, false, false, 0, 0, -1},
        {{"--bogus"}, false, false, 0, 0, -1},
        {{"1.2.3.4:0"}, false, false, 0, 0, -1},
        {{"1.2.3.4:99999"}, false, false, 0, 0, -1},
        {{"1.2.3.4:x"}, false, false, 0, 0, -1},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"quillwatch"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        QuillwatchOptions o;
        const std::string label = c.args.empty() ? "(none)" : c.args[0];
        ASSERT_EQ(ParseOptions(static_cast<int>(argv.size()), argv.data(), &o), c.ok) << label;
        if (!c.ok) {
            EXPECT_FALSE(o.error.empty());
            continue;
        }
        EXPECT_EQ(o.hasHost, c.hasHost) << label;
        if (c.hasHost) {
            EXPECT_EQ(o.host, c.host) << label;
        }
        EXPECT_EQ(o.port, c.port) << label;
        EXPECT_EQ(o.link, c.link) << label;
    }
}

TEST(Options, InstallLineKeepsThePathAsTyped) {
    // Backslashes and quotes are escaped, so the command language reads the path back unchanged.
    EXPECT_EQ(AppAddVrxLine("C:\\new\\table.vrx"), "sym \\addvrx \"C:\\\\new\\\\table.vrx\"");
    EXPECT_EQ(AppAddVrxLine("a\"b"), "sym \\addvrx \"a\\\"b\"");
    EXPECT_EQ(AppAddVrxLine("/tmp/x.vrx"), "sym \\addvrx \"/tmp/x.vrx\"");
}

// A text window in the headless backend whose line procedure records what it gets and answers
// each line with one line of output.
class TextWindow : public ::testing::Test {
protected:
    static void Record(const char* line, win32::LONG_PTR context) {
        auto* self = reinterpret_cast<TextWindow*>(context);
        self->lines.push_back(line);
        std::string out = std::string("out:") + line + "\r\n";
        win32::SendMessageA(self->edit, win32::EM_REPLACESEL, 0, reinterpret_cast<win32::LPARAM>(out.c_str()));
    }
    void SetUp() override {
        TextWindowsRegister();
        win32::WNDCLASSA wc{};
        wc.lpfnWndProc = win32::DefWindowProcA;
        wc.lpszClassName = "TextWindowTestTop";
        win32::RegisterClassA(&wc);
        top = win32::CreateWindowExA(0, "TextWindowTestTop", "top", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        client = win32::CreateWindowExA(0, win32::MDICLIENT_CLASSA, "", 0, 0, 0, 0, 0, top, nullptr, nullptr, nullptr);
        window = TextWindowCreate(client, "Debugger", Record, true);
        win32::SendMessageA(window, win32::WM_COMMAND, cmdSetContext, reinterpret_cast<win32::LPARAM>(this));
        edit = AppEditOf(window);
    }
    void TearDown() override { win32::DestroyWindow(top); }
    std::string Text() {
        char buf[4096];
        win32::GetWindowTextA(edit, buf, sizeof buf);
        return buf;
    }
    void Key(win32::WPARAM ch) { win32::SendMessageA(edit, win32::WM_CHAR, ch, 0); }
    win32::HWND top, client, window, edit;
    std::vector<std::string> lines;
};

TEST_F(TextWindow, EnterRunsTheWholeLineOrEverySelectedLine) {
    win32::SetWindowTextA(edit, "first\r\nsecond line\r\nthird");
    win32::SendMessageA(edit, win32::EM_SETSEL, 10, 10);  // the caret inside "second line"
    Key(win32::VK_RETURN);
    ASSERT_EQ(lines, std::vector<std::string>{"second line"});
    EXPECT_EQ(Text(), "first\r\nsecond line\r\nthird\r\nout:second line\r\n");

    lines.clear();
    win32::SendMessageA(edit, win32::EM_SETSEL, 0, 25);  // "first" to "third"
    Key(win32::VK_RETURN);
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second line", "third"}));

    // Typed characters go in at the caret, and Backspace takes the last one back.
    lines.clear();
    for (char c : std::string("dmx")) Key(static_cast<win32::WPARAM>(c));
    Key(win32::VK_BACK);
    Key(win32::VK_RETURN);
    EXPECT_EQ(lines, std::vector<std::string>{"dm"});
}

TEST_F(TextWindow, UndoRightAfterACommandRemovesItsOutputOnly) {
    for (char c : std::string("reg")) Key(static_cast<win32::WPARAM>(c));
    Key(win32::VK_RETURN);
    EXPECT_EQ(Text(), "reg\r\nout:reg\r\n");
    Key(26);  // Ctrl+Z
    EXPECT_EQ(Text(), "reg\r\n");
    // Shift+Back deletes from the caret to the end.
    win32::SendMessageA(edit, win32::EM_SETSEL, 1, 1);
    win32::headless::SetKeyDown(static_cast<int>(win32::VK_SHIFT), true);
    win32::SendMessageA(edit, win32::WM_KEYDOWN, win32::VK_BACK, 0);
    win32::headless::SetKeyDown(static_cast<int>(win32::VK_SHIFT), false);
    EXPECT_EQ(Text(), "r");
    // Otherwise Ctrl+Z undoes typing and edits one change at a time; Edit > Undo and Redo as well.
    Key('d');
    Key('m');
    EXPECT_EQ(Text(), "rdm");
    Key(26);
    EXPECT_EQ(Text(), "r");
    win32::SendMessageA(window, win32::WM_COMMAND, cmdRedo, 0);
    EXPECT_EQ(Text(), "rdm");
    win32::SendMessageA(window, win32::WM_COMMAND, cmdUndo, 0);
    EXPECT_EQ(Text(), "r");
    Key(26);  // the Shift+Back deletion
    EXPECT_EQ(Text(), "reg\r\n");
}

// Output that does not end its line (a shell error message, a listing cut short) never becomes
// the start of the next command, typed key by key or put in by the program.
TEST_F(TextWindow, ACommandTypedAfterAnOpenLineOfOutputRunsAsItself) {
    HostConsoleWrite(edit, "\nError getting feature");
    for (char c : std::string("HL 0")) Key(static_cast<win32::WPARAM>(c));
    Key(win32::VK_RETURN);
    EXPECT_EQ(lines, std::vector<std::string>{"HL 0"});
    EXPECT_EQ(Text(), "\r\nError getting feature\r\nHL 0\r\nout:HL 0\r\n");

    lines.clear();
    HostConsoleWrite(edit, "KInfo: 3 tasks");
    TextWindowType(edit, "reg");
    EXPECT_EQ(lines, std::vector<std::string>{"reg"});

    // After output that ended its line, and while the user edits a line of his own, the text typed
    // goes where the caret is, with no line end added.
    lines.clear();
    for (char c : std::string("dm")) Key(static_cast<win32::WPARAM>(c));
    win32::SendMessageA(edit, win32::EM_SETSEL, static_cast<win32::WPARAM>(-1), -1);
    Key('x');
    Key(win32::VK_RETURN);
    EXPECT_EQ(lines, std::vector<std::string>{"dmx"});
}

// The Remote UI window says that it simulates the keyboard, closes with its Exit button and puts
// itself back at the top left corner at 160 x 220 whenever it is given another size.
TEST_F(TextWindow, RemoteWindowSaysWhatItDoesSnapsBackAndExits) {
    win32::HWND remote = RemoteWindowOpen(client, nullptr);
    win32::HWND label = win32::FindWindowExA(remote, nullptr, win32::STATIC_CLASSA, nullptr);
    win32::HWND exit = win32::FindWindowExA(remote, nullptr, win32::BUTTON_CLASSA, "Exit");
    ASSERT_NE(label, nullptr);
    ASSERT_NE(exit, nullptr);
    char buf[64];
    win32::GetWindowTextA(label, buf, sizeof buf);
    EXPECT_STREQ(buf, "Simulating Keyboard....");
    auto placed = [&] {
        win32::WINDOWPLACEMENT p{};
        win32::GetWindowPlacement(remote, &p);
        return std::make_tuple(p.showCmd, p.rcNormalPosition.left, p.rcNormalPosition.top,
                               p.rcNormalPosition.right, p.rcNormalPosition.bottom);
    };
    const auto home = std::make_tuple(win32::SW_SHOWNORMAL, 0, 0, 160, 220);
    win32::MoveWindow(remote, 5, 6, 400, 300, win32::TRUE);
    EXPECT_EQ(placed(), home);
    win32::SendMessageA(remote, win32::WM_SYSCOMMAND, win32::SC_MAXIMIZE, 0);
    EXPECT_EQ(placed(), home);
    win32::MoveWindow(remote, 30, 40, 160, 220, win32::TRUE);  // moved, not sized: it stays
    EXPECT_EQ(placed(), std::make_tuple(win32::SW_SHOWNORMAL, 30, 40, 190, 260));

    win32::SendMessageA(exit, win32::BM_CLICK, 0, 0);
    win32::MSG m;
    while (win32::PeekMessageA(&m, nullptr, 0, 0, win32::PM_REMOVE)) win32::DispatchMessageA(&m);
    EXPECT_FALSE(win32::IsWindow(remote));
}

// Each document that is activated tells the frame with command 30010 and itself in lParam,
// whether a window-opening command, a click or the Keyboard Simulator activated it; activating the
// active one again tells nothing.
TEST_F(TextWindow, ActivatingADocumentTellsTheFrame) {
    static std::vector<win32::HWND> told;
    told.clear();
    win32::SetWindowLongPtrA(top, win32::GWLP_WNDPROC,
                             reinterpret_cast<win32::LONG_PTR>(
                                 +[](win32::HWND h, win32::UINT m, win32::WPARAM w, win32::LPARAM l) -> win32::LRESULT {
                                     if (m == win32::WM_COMMAND && (w & 0xFFFF) == cmdChildActivated)
                                         told.push_back(reinterpret_cast<win32::HWND>(l));
                                     return win32::DefWindowProcA(h, m, w, l);
                                 }));
    win32::HWND console = TextWindowCreate(client, "Console", Record, false);
    DbgContextType* none = nullptr;
    win32::HWND source = SourceWindowCreate(client, &none);
    auto activate = [&](win32::HWND w) {
        win32::SendMessageA(client, win32::WM_MDIACTIVATE, reinterpret_cast<win32::WPARAM>(w), 0);
    };
    activate(window);
    activate(console);
    activate(console);
    activate(source);
    win32::HWND remote = RemoteWindowOpen(client, nullptr);
    activate(window);
    EXPECT_EQ(told, (std::vector<win32::HWND>{window, console, source, remote, window}));
}

TEST_F(TextWindow, FindWrapsOnceInEitherDirection) {
    win32::SetWindowTextA(edit, "Alpha beta\r\nALPHA gamma\r\nalpha");
    win32::SendMessageA(edit, win32::EM_SETSEL, 0, 0);
    struct Step {
        const char* what;
        bool matchCase, down;
        bool found;
        size_t at;
    } steps[] = {
        {"alpha", false, true, true, 0},    // from the caret
        {"alpha", false, true, true, 12},   // after the selection
        {"alpha", false, true, true, 25},
        {"alpha", false, true, true, 0},    // wrapped
        {"alpha", false, false, true, 25},  // backwards from the start wraps to the last
        {"alpha", true, false, true, 25},
        {"ALPHA", true, true, true, 12},
        {"delta", false, true, false, 12},  // not found: the selection stays
    };
    for (const Step& s : steps) {
        EXPECT_EQ(TextWindowFind(edit, s.what, s.matchCase, s.down), s.found) << s.what;
        win32::DWORD a = 0, b = 0;
        win32::SendMessageA(edit, win32::EM_GETSEL, reinterpret_cast<win32::WPARAM>(&a),
                            reinterpret_cast<win32::LPARAM>(&b));
        EXPECT_EQ(a, s.at) << s.what;
    }
}

TEST_F(TextWindow, SourceWindowShowsTheStoppedLine) {
    DbgContextType* noContext = nullptr;
    win32::HWND source = SourceWindowCreate(client, &noContext);
    win32::HWND pane = AppEditOf(source);
    char buf[256];
    win32::GetWindowTextA(pane, buf, sizeof buf);
    EXPECT_STREQ(buf, "\nNo current source file available");
    TempDir dir;
    const std::string file = dir.path() + "/main.c";
    std::ofstream(file) << "int a;\nint main(void) {\n  return a;\n}\n";
    ASSERT_NE(gDbgSourceHooks.showLine, nullptr);
    gDbgSourceHooks.showLine(file.c_str(), 3);
    win32::DWORD a = 0, b = 0;
    win32::SendMessageA(pane, win32::EM_GETSEL, reinterpret_cast<win32::WPARAM>(&a), reinterpret_cast<win32::LPARAM>(&b));
    win32::GetWindowTextA(pane, buf, sizeof buf);
    EXPECT_EQ(std::string(buf + a, b - a), "  return a;");
    // The divider: a fifth of the height down, green while not attached, red while attached.
    EXPECT_DOUBLE_EQ(win32::GetSplitRatio(pane), 0.2);
    EXPECT_EQ(win32::GetSplitColor(pane), win32::RGB(0, 217, 0));
    // The marker column: the current line's triangle only while attached.
    EXPECT_EQ(win32::GetTextMarkMargin(pane), 20);
    EXPECT_TRUE(win32::GetTextMarks(pane).empty());
    DbgMinimalSetAttached(true);
    gDbgSourceHooks.showLine(file.c_str(), 3);
    auto marks = win32::GetTextMarks(pane);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].line, 2u);
    EXPECT_EQ(marks[0].kind, win32::TextMarkKind::GreenTriangle);
    EXPECT_EQ(win32::GetSplitColor(pane), win32::RGB(255, 0, 0));
    // The stop's local variables go below the file and line; none: the status pane says so.
    ASSERT_NE(gSymLocalsHook, nullptr);
    gSymLocalsHook({{"count", "3"}, {"name", "\"abc\""}});
    win32::GetWindowTextA(SourceWindowStatus(), buf, sizeof buf);
    EXPECT_EQ(std::string(buf), file + " : 3\r\ncount = 3\r\nname = \"abc\"");
    gSymLocalsHook({});
    win32::GetWindowTextA(SourceWindowStatus(), buf, sizeof buf);
    EXPECT_EQ(std::string(buf), file + " : 3\r\n(Local vars not available...)");
    gDbgSourceHooks.clearLine();  // the device runs
    EXPECT_TRUE(win32::GetTextMarks(pane).empty());
    DbgMinimalSetAttached(false);
    gDbgSourceHooks.showLine((dir.path() + "/gone.c").c_str(), 1);
    win32::GetWindowTextA(pane, buf, sizeof buf);
    EXPECT_EQ(std::string(buf), "\nCould not read source file " + dir.path() + "/gone.c");
    win32::DestroyWindow(source);
    EXPECT_EQ(gDbgSourceHooks.showLine, nullptr);
    EXPECT_EQ(gSymLocalsHook, nullptr);
}

// A source file far larger than any 68K application's is not read: the Source window says so, and
// the program does not grow by its size (a sparse file stands for a large one).
TEST_F(TextWindow, SourceWindowRefusesAFileTooLargeToShow) {
    DbgContextType* noContext = nullptr;
    win32::HWND source = SourceWindowCreate(client, &noContext);
    win32::HWND pane = AppEditOf(source);
    TempDir dir;
    const std::string file = dir.path() + "/huge.c";
    std::ofstream(file) << "int main(void) {\n  return 0;\n}\n";
    std::filesystem::resize_file(file, uint64_t{300} << 20);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long before = usage.ru_maxrss;
    gDbgSourceHooks.showLine(file.c_str(), 2);
    getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss - before, 64 * 1024);
    char buf[1024];
    win32::GetWindowTextA(pane, buf, sizeof buf);
    EXPECT_EQ(std::string(buf), "\nSource file " + file + " is larger than 16 MB: not shown");
    // At the limit it is shown.
    std::filesystem::resize_file(file, kSourceFileLimit);
    gDbgSourceHooks.showLine(file.c_str(), 2);
    win32::DWORD a = 0, b = 0;
    win32::SendMessageA(pane, win32::EM_GETSEL, reinterpret_cast<win32::WPARAM>(&a), reinterpret_cast<win32::LPARAM>(&b));
    win32::GetWindowTextA(pane, buf, sizeof buf);
    EXPECT_EQ(std::string(buf + a, b - a), "  return 0;");
    win32::DestroyWindow(source);
}

// A loaded symbol file that changes or goes is reported once in the Source window; code that moved
// on the device, when it is found.
TEST_F(TextWindow, SourceWindowReportsAChangedSymbolFile) {
    DbgContextType* noContext = nullptr;
    win32::HWND source = SourceWindowCreate(client, &noContext);
    win32::HWND pane = AppEditOf(source);
    TempDir dir;
    const std::string path = dir.path() + "/app.code.1.sym";
    std::ofstream(path) << "symbols";
    SymFile loaded{};
    loaded.path = path;
    loaded.modTime = HostFileModTime(path.c_str());
    gSymFiles = &loaded;
    auto text = [&] {
        char buf[1024];
        win32::GetWindowTextA(pane, buf, sizeof buf);
        return std::string(buf);
    };
    SourceWatchSymbolFiles();
    EXPECT_EQ(text(), "\nNo current source file available");
    loaded.modTime -= 10;  // as if the file were written after it was loaded
    SourceWatchSymbolFiles();
    EXPECT_EQ(text(), "\nThe symbol file " + path + " \n  has been modified. "
                      "\nUse the symbol file commands in the Source menu to re-sync.");
    win32::SetWindowTextA(pane, "");
    SourceWatchSymbolFiles();  // reported once
    EXPECT_EQ(text(), "");
    std::remove(path.c_str());
    SourceWatchSymbolFiles();
    EXPECT_EQ(text(), "\nThe symbol file " + path + " \n  has been removed. "
                      "\nUse the symbol file commands in the Source menu to re-sync.");
    gSymFiles = nullptr;
    // What a stop finds before the timer does: the engine drops the file and says why.
    ASSERT_NE(gDbgSourceHooks.symbolFileDropped, nullptr);
    gDbgSourceHooks.symbolFileDropped(path.c_str(), SymDropReason::CodeMoved);
    EXPECT_EQ(text(), "\nThe code segment for " + path + " \n  has moved. "
                      "\nUse the symbol file commands in the Source menu to re-sync.");
    win32::DestroyWindow(source);
}

// A breakpoint slot without a source position (cleared, or outside the symbol files) leaves the
// later slots their discs.
TEST(SourceMarks, EveryBreakpointSlotInTheFileShownGetsADisc) {
    struct Slot {
        int status;
        const char *file, *path;
        uint32_t line;
    } slots[kBreakpointSlots] = {{0, "main.c", "/s/app.sym", 3},  {-1, "", "", 0},
                                 {0, "", "", 0},                  {0, "other.c", "/s/app.sym", 9},
                                 {0, "main.c", "/s/old.sym", 4}, {0, "main.c", "/s/app.sym", 12}};
    const auto marks = SourceBreakpointMarks(
        [&](uint32_t slot, std::string* file, std::string* path, uint32_t* line) {
            const Slot& s = slots[slot];
            *file = s.file;
            *path = s.path;
            *line = s.line;
            return s.status;
        },
        "main.c", "/s/app.sym");
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].line, 2u);
    EXPECT_EQ(marks[1].line, 11u);
    EXPECT_EQ(marks[1].kind, win32::TextMarkKind::RedDisc);
}

TEST_F(TextWindow, FunctionChooserSelectsTheChosenFunctionsLine) {
    DbgContextType* noContext = nullptr;
    win32::HWND source = SourceWindowCreate(client, &noContext);
    win32::HWND pane = AppEditOf(source);
    auto selected = [&] {
        char buf[512];
        win32::GetWindowTextA(pane, buf, sizeof buf);
        win32::DWORD a = 0, b = 0;
        win32::SendMessageA(pane, win32::EM_GETSEL, reinterpret_cast<win32::WPARAM>(&a),
                            reinterpret_cast<win32::LPARAM>(&b));
        return std::string(buf + a, b - a);
    };
    // No current source file: nothing is shown.
    win32::SendMessageA(source, win32::WM_COMMAND, cmdFunctions, 0);
    EXPECT_TRUE(win32::headless::LastListItems().empty());

    TempDir dir;
    const std::string file = dir.path() + "/main.c";
    std::ofstream(file) << "int zeta(void) {\n  return 1;\n}\n#pragma mark Tools\nint beta(int x) {\n  return x;\n}\n";
    gDbgSourceHooks.showLine(file.c_str(), 6);  // the caret in beta
    // In file order, the last entry at or before the caret's line first; the chosen line selected.
    win32::headless::ScriptListChoice(0);
    win32::SendMessageA(source, win32::WM_COMMAND, cmdFunctions, 0);
    EXPECT_EQ(win32::headless::LastListItems(), (std::vector<std::string>{"zeta", "Tools", "beta"}));
    EXPECT_EQ(win32::headless::LastListInitial(), 2);
    EXPECT_EQ(selected(), "int zeta(void) {");
    // Ctrl+Shift with the ";" key: sorted by name (byte order, so capitals first).
    win32::headless::SetKeyDown(static_cast<int>(win32::VK_CONTROL), true);
    win32::headless::SetKeyDown(static_cast<int>(win32::VK_SHIFT), true);
    win32::headless::ScriptListChoice(0);
    win32::SendMessageA(pane, win32::WM_KEYDOWN, 0xBA, 0);
    win32::headless::SetKeyDown(static_cast<int>(win32::VK_SHIFT), false);
    win32::headless::SetKeyDown(static_cast<int>(win32::VK_CONTROL), false);
    EXPECT_EQ(win32::headless::LastListItems(), (std::vector<std::string>{"Tools", "beta", "zeta"}));
    EXPECT_EQ(win32::headless::LastListInitial(), 2);  // zeta, at line 1
    EXPECT_EQ(selected(), "#pragma mark Tools");
    // Cancel leaves the selection.
    win32::SendMessageA(source, win32::WM_COMMAND, cmdFunctions, 0);
    EXPECT_EQ(selected(), "#pragma mark Tools");
    // A file that has gone since it was shown.
    std::remove(file.c_str());
    testing::internal::CaptureStderr();
    win32::SendMessageA(source, win32::WM_COMMAND, cmdFunctions, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Error opening file\n");
    win32::DestroyWindow(source);
}

// Runs the step while a thread watches the FIFO at the path: a reader that opens it (and would
// wait there for a writer) is let go at once with an end of file. Whether that happened.
bool StepOpensFifo(const std::string& fifo, const std::function<void()>& step) {
    struct stat st;
    if (lstat(fifo.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
        step();
        return false;
    }
    std::atomic<bool> done{false}, opened{false};
    std::thread watch([&] {
        while (!done) {
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                opened = true;
                close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    step();
    done = true;
    watch.join();
    return opened;
}

// The Source window reads only regular files, never waiting for one: a FIFO with nothing at its
// other end, a device and a folder in the place of a source file are neither shown nor scanned for
// the function chooser (the file was regular when shown, then replaced).
TEST_F(TextWindow, SourceWindowReadsOnlyRegularFiles) {
    DbgContextType* noContext = nullptr;
    win32::HWND source = SourceWindowCreate(client, &noContext);
    win32::HWND pane = AppEditOf(source);
    auto text = [&] {
        char buf[1024];
        win32::GetWindowTextA(pane, buf, sizeof buf);
        return std::string(buf);
    };
    TempDir dir;
    const std::string file = dir.path() + "/main.c";
    const struct {
        const char* kind;
        std::function<int(const char*)> make;
    } kinds[] = {
        {"FIFO", [](const char* path) { return mkfifo(path, 0600); }},
        {"device", [](const char* path) { return symlink("/dev/null", path); }},
        {"folder", [](const char* path) { return mkdir(path, 0755); }},
    };
    for (const auto& k : kinds) {
        std::filesystem::remove(file);
        ASSERT_EQ(k.make(file.c_str()), 0) << k.kind;
        EXPECT_FALSE(StepOpensFifo(file, [&] { gDbgSourceHooks.showLine(file.c_str(), 1); })) << k.kind;
        EXPECT_EQ(text(), "\nCould not read source file " + file) << k.kind;

        std::filesystem::remove(file);
        std::ofstream(file) << "int main(void) {\n  return 0;\n}\n";
        gDbgSourceHooks.showLine(file.c_str(), 2);
        ASSERT_EQ(text(), "int main(void) {\n  return 0;\n}\n") << k.kind;
        std::filesystem::remove(file);
        ASSERT_EQ(k.make(file.c_str()), 0) << k.kind;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(StepOpensFifo(file, [&] { win32::SendMessageA(source, win32::WM_COMMAND, cmdFunctions, 0); }))
            << k.kind;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Error opening file: not a regular file\n")
            << k.kind;
    }
    std::filesystem::remove(file);
    win32::DestroyWindow(source);
}

// On a display: the user clicks mid-text, or selects a word, in a window; output that arrives then
// goes at the end of the text and the caret or the selection stays where the user put it.
TEST(ConsoleOutput, AppendsAtTheEndWhileTheUserHasTheCaretOrASelection) {
    if (!std::getenv("DISPLAY") || access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "needs a display (xvfb-run) and xdotool";
    ASSERT_TRUE(win32::UseGtkBackend());
    win32::WNDCLASSA wc{};
    wc.lpfnWndProc = win32::DefWindowProcA;
    wc.lpszClassName = "AppendTestTop";
    win32::RegisterClassA(&wc);
    win32::HWND top = win32::CreateWindowExA(0, "AppendTestTop", "Append Test", 0, 0, 0, 400, 300, nullptr, nullptr,
                                             nullptr, nullptr);
    win32::HWND edit = win32::CreateWindowExA(0, win32::RICHEDIT_CLASSA, "", win32::WS_CHILD | win32::WS_VISIBLE, 0,
                                              0, 400, 300, top, nullptr, nullptr, nullptr);
    const std::string start = "Install it now\r\nsecond line\r\n";
    win32::SetWindowTextA(edit, start.c_str());
    win32::SendMessageA(edit, win32::EM_SETSEL, static_cast<win32::WPARAM>(-1), -1);
    auto sel = [&] {
        win32::DWORD a = 0, b = 0;
        win32::SendMessageA(edit, win32::EM_GETSEL, reinterpret_cast<win32::WPARAM>(&a), reinterpret_cast<win32::LPARAM>(&b));
        return std::pair<win32::DWORD, win32::DWORD>(a, b);
    };
    auto text = [&] {
        char buf[512];
        win32::GetWindowTextA(edit, buf, sizeof buf);
        return std::string(buf);
    };
    // Pumps the window system until the condition holds (60 s at most).
    auto pumpUntil = [&](auto done) {
        for (int i = 0; i < 12000 && !done(); ++i) {
            win32::MSG m;
            while (win32::PeekMessageA(&m, nullptr, 0, 0, win32::PM_REMOVE)) win32::DispatchMessageA(&m);
            win32::Sleep(5);
        }
        return done();
    };
    auto xdotool = [](const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1 &").c_str()); };
    // A click on the first line puts the caret there. The window can show on the X server before the
    // toolkit takes input in it, and a click that comes in between is lost: the click is sent again
    // every two seconds until the caret moves (a click on the first line again leaves it there).
    const auto caretOnFirstLine = [&] { return sel().first < 14 && sel().first == sel().second; };
    bool clicked = false;
    for (int tries = 0; tries < 30 && !clicked; ++tries) {
        xdotool("search --sync --name 'Append Test' windowfocus --sync mousemove --window %1 12 8 click 1");
        for (int i = 0; i < 400 && !(clicked = caretOnFirstLine()); ++i) {
            win32::MSG m;
            while (win32::PeekMessageA(&m, nullptr, 0, 0, win32::PM_REMOVE)) win32::DispatchMessageA(&m);
            win32::Sleep(5);
        }
    }
    ASSERT_TRUE(clicked) << sel().first;
    const auto caret = sel();
    HostConsoleWrite(edit, "InstalliRemote stopped\n");
    EXPECT_EQ(text(), start + "InstalliRemote stopped\r\n");
    EXPECT_EQ(sel(), caret);
    // A word selected by a double click stays selected while output arrives.
    xdotool("search --sync --name 'Append Test' mousemove --window %1 12 8 click --repeat 2 1");
    ASSERT_TRUE(pumpUntil([&] { return sel().second > sel().first; }));
    const auto word = sel();
    HostConsoleWrite(edit, "more\n");
    EXPECT_EQ(text(), start + "InstalliRemote stopped\r\nmore\r\n");
    EXPECT_EQ(sel(), word);
    EXPECT_EQ(text().substr(word.first, word.second - word.first), "Install");
    win32::DestroyWindow(top);
    win32::SetWindowBackend(nullptr);
}

// Runs the program headless in its own folder with lines on its standard input; its standard
// output.
std::string RunHeadless(const TempDir& dir, const std::string& args, const std::string& input,
                        const std::string& env = "") {
    return CommandOutput("cd '" + dir.path() + "' && printf '" + input + "' | ASAN_OPTIONS=detect_leaks=0 " + env +
                         " timeout 120 '" + kProgram + "' --headless " + args + " 2>/dev/null");
}

const char kDump[] = "00000000: 00 07 0E 15 1C 23 2A 31   38 3F 46 4D 54 5B 62 69";

class Program : public ::testing::Test {
protected:
    TempDir dir;
    DevSim sim{{"--pattern", "0x0:0x1000", "--log", dir.path() + "/log"}};
};

TEST_F(Program, DisplaysMemoryOverTheEmulatorLinkAndStoresTheHost) {
    const std::string out = RunHeadless(dir, "127.0.0.1:" + std::to_string(sim.port()), "att\\nreg\\ndm 0 40\\n");
    EXPECT_NE(out.find("Remote stopped due to"), std::string::npos) << out;
    EXPECT_NE(out.find("PC  = 00010040"), std::string::npos) << out;
    EXPECT_NE(out.find(kDump), std::string::npos) << out;
    // The host argument is stored with the Emulator link at exit.
    QuillwatchPrefs p;
    ASSERT_TRUE(PrefsRead((dir.path() + "/Quillwatch.prefs").c_str(), &p, 1280, 1024));
    EXPECT_EQ(p.linkCommand, 40026u);
    EXPECT_EQ(p.host, 0x7F000001u);
}

// --console: the lines are device shell commands typed into the Console window.
TEST_F(Program, ConsoleWindowHeadless) {
    const std::string out = RunHeadless(dir, "--console 127.0.0.1:" + std::to_string(sim.port()),
                                        "Ping\\nFeature -set test 1 5\\nFeature -get test 1\\nNoSuch\\n"
                                        "Feature -get test 3\\nPing\\n");
    EXPECT_NE(out.find("Ping\n\nPing successful.  Console connection alive.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Feature -get test 1\n\nValue = 00000005\n"), std::string::npos) << out;
    EXPECT_NE(out.find("NoSuch\n\nUnknown script: NoSuch\n"), std::string::npos) << out;
    // A command after an error message that did not end its line runs as itself.
    EXPECT_NE(out.find("Error getting feature\nPing\n\nPing successful."), std::string::npos) << out;
    EXPECT_EQ(out.find("Unknown script: Error"), std::string::npos) << out;
    EXPECT_EQ(out.find("Remote stopped"), std::string::npos) << out;  // nothing of the Debugger window
}

// SIGTERM while a command runs long (a template walk that would take hours) ends the command and
// then the program. The walk has begun once the program, idle until then, has used CPU time.
TEST_F(Program, SigtermEndsALongCommand) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    const std::string host = "127.0.0.1:" + std::to_string(sim.port());
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        execl(kProgram.c_str(), kProgram.c_str(), "--headless", host.c_str(), nullptr);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    auto type = [&](const std::string& text) { ASSERT_EQ(write(in[1], text.data(), text.size()), ssize_t(text.size())); };
    auto cpuTicks = [&] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(all.substr(all.rfind(')') + 2));
        std::string f;
        long ticks = 0;
        for (int i = 3; i <= 15 && fields >> f; ++i)
            if (i >= 14) ticks += std::atol(f.c_str());  // user and system time
        return ticks;
    };
    auto waitFor = [](const std::function<bool()>& done, int seconds) {
        for (int i = 0; i < seconds * 20; ++i) {
            if (done()) return true;
            usleep(50000);
        }
        return done();
    };
    // The program has started and taken its first lines when the template listing shows.
    type("typedef UInt8 \"Row\" [FFFF]\ntypedef Row \"Plane\" [FFFF]\ntypedef Plane \"Cube\" [FFFF]\ntemplates\n");
    std::string seen;
    ASSERT_TRUE(waitFor(
        [&] {
            pollfd p{out[0], POLLIN, 0};
            char buffer[4096];
            ssize_t n = 0;
            if (poll(&p, 1, 0) > 0 && (n = read(out[0], buffer, sizeof buffer)) > 0) seen.append(buffer, size_t(n));
            return seen.find("Cube") != std::string::npos && seen.rfind("templates") < seen.rfind("Cube");
        },
        120))
        << seen;
    const long before = cpuTicks();
    type("sizeof Cube\n");
    const long second = sysconf(_SC_CLK_TCK);
    EXPECT_TRUE(waitFor([&] { return cpuTicks() - before > 2 * second; }, 120));
    kill(pid, SIGTERM);
    int status = 0;
    const bool ended = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(in[1]);
    close(out[0]);
    EXPECT_TRUE(ended);
}

TEST_F(Program, DisplaysMemoryOverASerialPort) {
    const std::string com = dir.path() + "/com2";
    Socat pty("PTY,link=" + com + ",rawer", "TCP:127.0.0.1:" + std::to_string(sim.port()), com);
    const std::string out = RunHeadless(dir, "--link com2 --com2 '" + com + "'", "att\\ndm 0 40\\n");
    EXPECT_NE(out.find(kDump), std::string::npos) << out;
}

TEST_F(Program, DisplaysMemoryOverThePipe) {
    const std::string pipe = dir.path() + "/pipe";
    Socat server("UNIX-LISTEN:" + pipe + ",fork", "TCP:127.0.0.1:" + std::to_string(sim.port()), pipe);
    const std::string out = RunHeadless(dir, "--link pipe --pipe '" + pipe + "'", "att\\ndm 0 40\\n");
    EXPECT_NE(out.find(kDump), std::string::npos) << out;
}

TEST_F(Program, DisplaysMemoryOverUsb) {
    const std::string devices = dir.path() + "/usb";
    mkdir(devices.c_str(), 0700);
    Socat device("UNIX-LISTEN:" + devices + "/usb0,fork", "TCP:127.0.0.1:" + std::to_string(sim.port()),
                 devices + "/usb0");
    const std::string out = RunHeadless(dir, "--link usb", "att\\ndm 0 40\\n", "DRAVIX_DEVICE_DIR='" + devices + "'");
    EXPECT_NE(out.find(kDump), std::string::npos) << out;
}

// Host files that commands read or write must be regular files: a FIFO with nothing at its other
// end, a device that never ends and a folder are refused at once with a message that names the
// file, and the program goes on with the next line; a ROM image larger than the addresses it goes
// to (a sparse file) is refused before it is read. Device files of load, dump and save are named
// in the folder Device, and so are the database files of the shell's Import and Export (the
// databases fifo, zero and folder export to fifo.wyx, zero.wyx and folder.wyx there); the others
// by their own paths. Commands: load, dump and save attached over the emulator link; bootstrap, on
// a serial port to a board in bootstrap mode, and sym, detached; the ROM listing of the command
// line; in the Console window, a shell script (a word that names no command) and Import and Export
// of databases, with a device that keeps databases.
TEST_F(Program, HostFilesMustBeRegularFiles) {
    const std::string d = dir.path();
    ASSERT_EQ(mkdir((d + "/Device").c_str(), 0755), 0);
    for (const std::string& folder : {d, d + "/Device"}) {
        ASSERT_EQ(mkfifo((folder + "/fifo").c_str(), 0600), 0);
        ASSERT_EQ(mkdir((folder + "/folder").c_str(), 0755), 0);
    }
    ASSERT_EQ(symlink("/dev/zero", (d + "/Device/zero").c_str()), 0);
    ASSERT_EQ(mkfifo((d + "/Device/fifo.wyx").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((d + "/Device/folder.wyx").c_str(), 0755), 0);
    ASSERT_EQ(symlink("/dev/zero", (d + "/Device/zero.wyx").c_str()), 0);
    std::ofstream(d + "/init") << "; no records\n";
    std::ofstream(d + "/rom", std::ios::binary) << std::string(8, '\0');
    std::string image(512, '\0');
    image[4] = 0x10, image[5] = static_cast<char>(0xC0);  // reset vector: the ROM at 0x10C00000
    std::ofstream(d + "/rom.bin", std::ios::binary) << image;
    std::ofstream(d + "/rom.map") << "Entry $10BF8100\n";
    for (const auto& [name, size] :
         {std::pair{"over-boot", 0xFFFF0001ull}, std::pair{"over-4g", 0x100000001ull}}) {
        std::ofstream(d + "/" + name, std::ios::binary) << "x";
        std::filesystem::resize_file(d + "/" + name, size);
    }

    // listing: the line is the command line's files; console: the line is a shell command.
    enum Session { attached, board, listing, console };
    struct Row {
        Session program;
        std::string line, said;
    };
    std::vector<Row> rows;
    // %d is the file's name in the folder Device, %h its host path.
    const std::string deviceFolder = d + "/Device/";
    const struct {
        Session program;
        std::string line, said;
    } forms[] = {
        {attached, "load \"%d\" 2000", "CmdLoadFile: error opening file %d: not a regular file\n"},
        {attached, "dump \"%d\" 2000 10", "CmdDumpFile: error opening file %d: not a regular file\n"},
        {attached, "save \"%d\" 2000 10", "CmdSaveFile: error creating file %d: not a regular file\n"},
        {board, "sym \\addvrx \"%h\"", "Error: Can't read VRX file: %h: not a regular file\n"},
        {board, "sym \\addf 0 0 \"%h\"", "Error: SymFileAdd: Can't open %h: not a regular file\n"},
        {board, "bootstrap \"%h\" \"rom\" \\slow",
         "CmdBootstrapFile: error opening file %h: not a regular file\n"},
        {board, "bootstrap \"init\" \"%h\" \\slow",
         "CmdBootstrapFile error: reading rom file %h: not a regular file.\n"},
        {listing, "%h rom.map out.txt", "file: '%h' is not a regular file\n"},
        {listing, "rom.bin %h out.txt", "file: '%h' is not a regular file\n"},
        {listing, "rom.bin rom.map %h", "file: '%h' is not a regular file\n"},
        {console, "%h", "\nUnknown script: %h\n"},
        {console, "Import 0 %d.wyx", "\n##ERROR file: '" + deviceFolder + "%d.wyx' is not a regular file\n"},
        {console, "Export 0 %d", "Error creating output file: not a regular file\n### Error $FFFFFFFF occurred\n"},
    };
    auto fill = [](std::string text, const std::string& device, const std::string& host) {
        for (size_t at; (at = text.find("%d")) != std::string::npos;) text.replace(at, 2, device);
        for (size_t at; (at = text.find("%h")) != std::string::npos;) text.replace(at, 2, host);
        return text;
    };
    for (const auto& f : forms)
        for (const auto& [device, host] :
             {std::pair{"fifo", "fifo"}, {"zero", "/dev/zero"}, {"folder", "folder"}})
            rows.push_back({f.program, fill(f.line, device, host), fill(f.said, device, host)});
    rows.push_back(
        {board, "bootstrap \"init\" \"over-boot\" \\slow",
         "CmdBootstrapFile error: rom file over-boot does not fit between $00010000 and $FFFFFFFF.\n"});
    rows.push_back({listing, "over-4g rom.map out.txt", "file: 'over-4g' is larger than 4 GB\n"});

    // The board: a pty whose other end echoes what it gets.
    const std::string tty = d + "/tty";
    Socat boardPty(
        "PTY,link=" + tty + ",rawer",
        "EXEC:/usr/bin/python3 " VANTOR_SOURCE_DIR "/quillwatch/devsim/bootdev.py " + d + "/boardlog", tty);
    // The device of the Console window keeps databases: those that are exported.
    DevSim shellSim{{"--store"}};
    const std::vector<std::string> options[] = {
        {kProgram, "--headless", "127.0.0.1:" + std::to_string(sim.port())},
        {kProgram, "--headless", "--link", "com1", "--com1", tty},
        {},
        {kProgram, "--headless", "--console", "127.0.0.1:" + std::to_string(shellSim.port())},
    };
    const std::vector<std::string> env = {"ASAN_OPTIONS=detect_leaks=0"};
    // A program that holds ever more memory is ended before it takes the machine's.
    const unsigned long long kMaxKb = 1u << 20;
    std::unique_ptr<ChildProgram> qw;
    Session running = listing;
    int run = 0;
    bool databases = false;
    // The line typed next, and its answer.
    const std::string two = "\n$02  #2  #2  '.'\n", pinged = "\nPing successful.  Console connection alive.\n";
    for (const Row& row : rows) {
        const std::string name = "run" + std::to_string(run++);
        if (row.program == listing) {
            std::vector<std::string> argv = {kProgram, "--rom-listing"};
            std::istringstream files(row.line);
            for (std::string file; files >> file;) argv.push_back(file);
            ChildProgram listed(argv, d, name, env);
            EXPECT_EQ(listed.Wait(30, kMaxKb), 1) << row.line << ": did not end with 1 in time\n"
                                                  << listed.Out();
            EXPECT_EQ(listed.Out(), row.said) << row.line;
            continue;
        }
        if (!qw || running != row.program) {
            qw = std::make_unique<ChildProgram>(options[row.program], d, name, env);
            running = row.program;
            if (row.program == attached) {
                qw->Write("att\n");
                ASSERT_TRUE(
                    WaitFor([&] { return qw->Out().find("Remote stopped") != std::string::npos; }, 120))
                    << qw->Out() << qw->Err();
            }
            if (row.program == console) {
                // The device keeps the databases when the program starts again.
                qw->Write(std::string(databases ? "" : "Create 0 fifo\nCreate 0 zero\nCreate 0 folder\n") + "Ping\n");
                ASSERT_TRUE(WaitFor([&] { return qw->Out().find(pinged) != std::string::npos; }, 120))
                    << qw->Out() << qw->Err();
                ASSERT_EQ(qw->Out().find("##ERROR"), std::string::npos) << qw->Out();
                databases = true;
            }
        }
        // The message, then the line typed next runs.
        const size_t from = qw->Out().size();
        const std::string& next = row.program == console ? pinged : two;
        qw->Write(row.line + (row.program == console ? "\nPing\n" : "\n1+1\n"));
        const auto went = [&] {
            const std::string out = qw->Out();
            const size_t at = out.find(row.said, from);
            return at != std::string::npos && out.find(next, at) != std::string::npos;
        };
        WaitFor([&] { return qw->Overgrown(kMaxKb) || went(); }, 30);
        EXPECT_TRUE(went()) << row.line << "\n" << qw->Out().substr(from) << qw->Err();
        if (!went()) qw.reset();  // held or gone: the next row starts the program again
    }
}

// The preferences file, read at start and written at exit, must be a regular file too: with a FIFO
// that nothing writes or reads, a device or a folder in its place, the program starts with the
// defaults and says so, answers, ends when asked and says that it could not write the file, which
// is left as it was.
TEST_F(Program, PreferencesFileMustBeARegularFile) {
    const std::vector<std::string> env = {"ASAN_OPTIONS=detect_leaks=0"};
    const unsigned long long kMaxKb = 1u << 20;
    const struct {
        const char* kind;
        std::function<int(const char*)> make;
        mode_t type;  // of the path itself, not followed
    } kinds[] = {
        {"fifo", [](const char* path) { return mkfifo(path, 0600); }, S_IFIFO},
        {"device", [](const char* path) { return symlink("/dev/zero", path); }, S_IFLNK},
        {"folder", [](const char* path) { return mkdir(path, 0755); }, S_IFDIR},
    };
    for (const auto& k : kinds) {
        const std::string folder = dir.path() + "/" + k.kind, prefs = folder + "/Quillwatch.prefs";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(k.make(prefs.c_str()), 0) << k.kind;
        ChildProgram qw({kProgram, "--headless", "127.0.0.1:" + std::to_string(sim.port())}, folder, "qw", env);
        qw.Write("1+1\n");
        const auto answered = [&] { return qw.Out().find("\n$02  #2  #2  '.'\n") != std::string::npos; };
        WaitFor([&] { return qw.Overgrown(kMaxKb) || answered(); }, 60);
        EXPECT_TRUE(answered()) << k.kind << ": no answer\n" << qw.Out() << qw.Err();
        kill(qw.Pid(), SIGTERM);
        EXPECT_EQ(qw.Wait(60, kMaxKb), 0) << k.kind << ": did not end with 0 in time";
        const std::string err = qw.Err();
        EXPECT_NE(err.find("quillwatch: Quillwatch.prefs is not a regular file: the defaults are used\n"),
                  std::string::npos)
            << k.kind << ": " << err;
        EXPECT_NE(err.find("quillwatch: cannot write Quillwatch.prefs: not a regular file\n"), std::string::npos)
            << k.kind << ": " << err;
        struct stat st;
        ASSERT_EQ(lstat(prefs.c_str(), &st), 0) << k.kind;
        EXPECT_EQ(st.st_mode & S_IFMT, k.type) << k.kind;
    }
}

// On a display, keys typed into the frame go to the window that Alt+1 or Alt+2 brought to the front
// (gui_session.sh); the windows' texts show the commands and their output.
TEST_F(Program, TypedCommandsShowInTheirWindowsOnADisplay) {
    if (!std::getenv("DISPLAY") || access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "needs a display (xvfb-run) and xdotool";
    const std::string result = CommandOutput(VANTOR_SOURCE_DIR "/quillwatch/app/tests/gui_session.sh '" + kProgram +
                                             "' " + std::to_string(sim.port()) + " '" + dir.path() + "' '" +
                                             dir.path() + "/log'");
    EXPECT_NE(result.find("exit 0"), std::string::npos) << result;
    std::ifstream f(dir.path() + "/dump");
    std::string dump((std::istreambuf_iterator<char>(f)), {});
    const size_t debugger = dump.find("=== Debugger");
    ASSERT_NE(debugger, std::string::npos) << dump;
    const std::string text = dump.substr(debugger);
    for (const char* expect : {"att\r\n", "Remote stopped due to", "reg\r\n", "PC  = 00010040", "dm 0 40\r\n", kDump})
        EXPECT_NE(text.find(expect), std::string::npos) << expect << " in " << text;
    // Alt+2 gave the Console window the keys; the command typed after an error message that did
    // not end its line started a line of its own and ran as itself (the device saw the feature set,
    // or the script would not have gone on).
    const size_t console = dump.find("=== Console");
    ASSERT_NE(console, std::string::npos) << dump;
    const std::string shell = dump.substr(console, dump.find("\n===", console + 1) - console);
    EXPECT_NE(shell.find("Error getting feature\r\nFeature -set test 4 7\r\n"), std::string::npos) << shell;
    EXPECT_EQ(shell.find("Unknown script"), std::string::npos) << shell;
    EXPECT_EQ(result.find("timed out"), std::string::npos) << result;
}

// Placements kept in the preferences come back after a restart (headless: as stored); a new
// record's placements follow the desktop's size.
TEST_F(Program, WindowPlacementsSurviveARestart) {
    RunHeadless(dir, "127.0.0.1:" + std::to_string(sim.port()), "");
    QuillwatchPrefs p;
    ASSERT_TRUE(PrefsRead((dir.path() + "/Quillwatch.prefs").c_str(), &p, 1, 1));
    const int w = win32::GetSystemMetrics(win32::SM_CXSCREEN), h = win32::GetSystemMetrics(win32::SM_CYSCREEN);
    EXPECT_EQ(p.frame.showCmd, 3u);
    EXPECT_EQ(p.frame.right, w - 10);
    EXPECT_EQ(p.frame.bottom, h - 50);
    EXPECT_EQ(p.windows[prefsDebugger].right, w / 2);

    p.frame = PrefsPlacement{44, 0, 1, -1, -1, -1, -1, 30, 40, 830, 640};
    p.windows[prefsDebugger] = PrefsPlacement{44, 0, 1, -1, -1, -1, -1, 1, 2, 300, 200};
    p.windows[prefsSource] = PrefsPlacement{44, 0, 3, -1, -1, -1, -1, 5, 6, 165, 226};
    ASSERT_TRUE(PrefsWrite((dir.path() + "/Quillwatch.prefs").c_str(), p));
    RunHeadless(dir, "", "");
    QuillwatchPrefs back;
    ASSERT_TRUE(PrefsRead((dir.path() + "/Quillwatch.prefs").c_str(), &back, 1, 1));
    uint8_t a[kPrefsSize], b[kPrefsSize];
    PrefsEncode(p, a);
    PrefsEncode(back, b);
    EXPECT_EQ(std::memcmp(a + 62, b + 62, 5 * 44 + 44), 0);  // the frame and the five windows
}

// On a display: the frame takes its stored placement (maximized by default, else the stored
// rectangle) and stores where it is at exit; the Keyboard Simulator's keys reach the device; the
// preferences dialog changes the link, and the change is stored.
TEST_F(Program, FramePlacementKeyboardSimulatorAndPreferencesOnADisplay) {
    if (!std::getenv("DISPLAY") || access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "needs a display (xvfb-run) and xdotool";
    const std::string script = VANTOR_SOURCE_DIR "/quillwatch/app/tests/gui_windows.sh '" + kProgram + "' " +
                               std::to_string(sim.port()) + " '" + dir.path() + "' '" + dir.path() + "/log' ";
    const std::string screen = CommandOutput("xdotool getdisplaygeometry");
    int sw = 0, sh = 0;
    ASSERT_EQ(std::sscanf(screen.c_str(), "%d %d", &sw, &sh), 2) << screen;
    std::string result = CommandOutput(script + std::to_string(sw) + "x" + std::to_string(sh) + " keys");
    EXPECT_NE(result.find("exit 0"), std::string::npos) << result;
    QuillwatchPrefs p;
    ASSERT_TRUE(PrefsRead((dir.path() + "/Quillwatch.prefs").c_str(), &p, 1, 1));
    EXPECT_EQ(p.linkCommand, 40027u);  // from the Emulator one down: USB
    EXPECT_EQ(p.frame.showCmd, 3u);
    std::ifstream log(dir.path() + "/log");
    const std::string requests((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(requests.find("key=1 chr=104 "), std::string::npos) << requests;
    EXPECT_NE(requests.find("key=1 chr=105 "), std::string::npos) << requests;

    // A stored rectangle: the frame opens there and keeps it.
    p.frame = PrefsPlacement{44, 0, 1, -1, -1, -1, -1, 30, 40, 630, 440};
    p.linkCommand = 40026;
    ASSERT_TRUE(PrefsWrite((dir.path() + "/Quillwatch.prefs").c_str(), p));
    result = CommandOutput(script + "600x400");
    EXPECT_NE(result.find("Geometry: 600x400"), std::string::npos) << result;
    EXPECT_NE(result.find("exit 0"), std::string::npos) << result;
    ASSERT_TRUE(PrefsRead((dir.path() + "/Quillwatch.prefs").c_str(), &p, 1, 1));
    EXPECT_EQ(p.frame.showCmd, 1u);
    EXPECT_EQ(p.frame.right - p.frame.left, 600);
    EXPECT_EQ(p.frame.bottom - p.frame.top, 400);
}

// The documents' places as gui_mdi.sh prints them: "STEP NAME x y width height", keyed by
// "STEP NAME".
std::map<std::string, std::vector<int>> DocumentPlaces(const std::string& output) {
    std::map<std::string, std::vector<int>> places;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> words;
        std::istringstream in(line);
        for (std::string w; in >> w;) words.push_back(w);
        if (words.size() < 6) continue;
        std::vector<int> numbers;
        for (size_t i = words.size() - 4; i < words.size(); ++i)
            numbers.push_back(std::atoi(words[i].c_str()));
        std::string key = words[0];
        for (size_t i = 1; i < words.size() - 4; ++i) key += " " + words[i];
        places[key] = numbers;
    }
    return places;
}

// On a display: the frame holds the Debugger, Console, CPU Registers and Source windows side by
// side at their default placements; Tile and Cascade rearrange them; Alt+1/2/3 and the Window
// menu bring a window to the top; a window dragged by its
// title bar is stored where it was left and comes back there; the Keyboard Simulator shows its
// text, goes back to its place and size when resized, and closes with its Exit button; a click on
// a title bar gives that window the keys.
TEST_F(Program, DocumentsStandSideBySideArrangeMoveAndComeBackOnADisplay) {
    if (!std::getenv("DISPLAY") || access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "needs a display (xvfb-run) and xdotool";
    const std::string script = VANTOR_SOURCE_DIR "/quillwatch/app/tests/gui_mdi.sh '" + kProgram + "' " +
                               std::to_string(sim.port()) + " '" + dir.path() + "'";
    int sw = 0, sh = 0;
    ASSERT_EQ(std::sscanf(CommandOutput("xdotool getdisplaygeometry").c_str(), "%d %d", &sw, &sh), 2);
    const std::string result = CommandOutput(script + " arrange");
    auto places = DocumentPlaces(result);
    ASSERT_EQ(places["start Debugger"].size(), 4u) << result;
    // The client area's corner on the screen.
    const int x0 = places["start Debugger"][0], y0 = places["start Debugger"][1];
    const int half = (sh - 40) / 2, low = sh - 40 - half, narrow = sw / 7;
    const int step = win32::kMdiIconHeight + 2, cw = sw * 3 / 4;
    // Heights that depend on the menu bar's are taken from what was shown.
    auto height = [&](const char* key) { return places[key].size() == 4 ? places[key][3] : -1; };
    const int tiled = height("tile CPU Registers"), cascaded = height("cascade CPU Registers");
    struct Expect {
        const char* key;
        std::vector<int> place;
    } expects[] = {
        {"start Debugger", {x0, y0, sw / 2, half}},
        {"start Console", {x0 + sw / 2, y0, sw - sw / 2, half}},
        {"start CPU Registers", {x0 + sw - narrow, y0 + half, narrow, low}},
        {"start Source", {x0, y0 + half, sw - narrow, low}},
        // Tiled in the order they were made (CPU Registers, Console, Debugger, Source), two by two.
        {"tile CPU Registers", {x0, y0, sw / 2, tiled}},
        {"tile Debugger", {x0 + sw / 2, y0, sw - sw / 2, tiled}},
        {"tile Source", {x0 + sw / 2, y0 + tiled, sw - sw / 2, height("tile Source")}},
        // Cascaded with the active one, the Debugger, last and on top.
        {"cascade CPU Registers", {x0, y0, cw, cascaded}},
        {"cascade Debugger", {x0 + 3 * step, y0 + 3 * step, cw, cascaded}},
        {"moved Debugger", {x0 + 3 * step + 100, y0 + 3 * step + 50, cw, cascaded}},
        {"remote Remote UI", {x0, y0, 160, 220}},
        {"dragging Remote UI", {x0, y0, 240, 280}},
        {"released Remote UI", {x0, y0, 160, 220}},
    };
    for (const Expect& e : expects) EXPECT_EQ(places[e.key], e.place) << e.key << "\n" << result;
    EXPECT_GT(tiled, 100) << result;
    for (const char* top :
         {"top alt+2 Console", "top alt+3 Source", "top r CPU Registers", "top alt+1 Debugger"})
        EXPECT_NE(result.find(top), std::string::npos) << top << "\n" << result;
    EXPECT_NE(result.find("remote closed"), std::string::npos) << result;
    // The Keyboard Simulator's text and Exit button are shown inside it.
    const std::vector<int>& remote = places["remote Remote UI"];
    for (const char* key : {"remote Simulating Keyboard....", "remote Exit"}) {
        const std::vector<int>& inside = places[key];
        ASSERT_EQ(inside.size(), 4u) << key << "\n" << result;
        EXPECT_TRUE(inside[2] > 0 && inside[3] > 0 && inside[0] >= remote[0] && inside[1] >= remote[1] &&
                    inside[0] + inside[2] <= remote[0] + remote[2] && inside[1] + inside[3] <= remote[1] + remote[3])
            << key << "\n" << result;
    }
    // A click on the Console window's title bar gave it the keys: its command reached the device.
    EXPECT_NE(result.find("console typed"), std::string::npos) << result;
    EXPECT_NE(result.find("exit 0"), std::string::npos) << result;

    // The moved window is stored where it was left, and opens there again.
    QuillwatchPrefs p;
    ASSERT_TRUE(PrefsRead((dir.path() + "/Quillwatch.prefs").c_str(), &p, 1, 1));
    EXPECT_EQ(p.windows[prefsDebugger].showCmd, 1u);
    EXPECT_EQ(p.windows[prefsDebugger].left, 3 * step + 100);
    EXPECT_EQ(p.windows[prefsDebugger].top, 3 * step + 50);
    const std::string again = CommandOutput(script);
    EXPECT_EQ(DocumentPlaces(again)["start Debugger"], places["moved Debugger"]) << again;
}

}  // namespace

namespace quillwatch {
namespace {

TEST(Options, RomListingFromTheCommandLine) {
    char dir[] = "/tmp/qwrom-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string folder = dir;
    // A 512-byte image whose reset vector puts the ROM at 0x10C00000; at 0x100: MOVEQ #1,D0; RTS.
    std::string rom(512, '\0');
    const unsigned char reset[] = {0x10, 0xC0, 0x00, 0x00};
    const unsigned char code[] = {0x70, 0x01, 0x4E, 0x75};
    rom.replace(4, 4, reinterpret_cast<const char*>(reset), 4);
    rom.replace(0x100, 4, reinterpret_cast<const char*>(code), 4);
    std::ofstream(folder + "/rom.bin", std::ios::binary) << rom;
    std::ofstream(folder + "/rom.map") << "Entry $10BF8100\n";
    const std::string image = folder + "/rom.bin", map = folder + "/rom.map", out = folder + "/rom.txt";

    std::vector<const char*> argv = {"quillwatch", "--rom-listing", image.c_str(), map.c_str(), out.c_str()};
    testing::internal::CaptureStdout();
    EXPECT_EQ(QuillwatchMain(static_cast<int>(argv.size()), argv.data()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::ifstream in(out);
    const std::string listing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(listing.rfind("\nEntry:\n", 0), 0u) << listing;
    EXPECT_NE(listing.find("MOVEQ"), std::string::npos) << listing;
    EXPECT_NE(listing.find("RTS"), std::string::npos) << listing;

    // A missing map: the message on standard output and a failing exit code.
    const std::string missing = folder + "/none.map";
    argv[3] = missing.c_str();
    testing::internal::CaptureStdout();
    EXPECT_EQ(QuillwatchMain(static_cast<int>(argv.size()), argv.data()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "file: '" + missing + "' not found\n");
    // Fewer than three files is a usage error.
    QuillwatchOptions o;
    const char* shortArgs[] = {"quillwatch", "--rom-listing", "a", "b"};
    EXPECT_FALSE(ParseOptions(4, shortArgs, &o));
    std::system(("rm -rf " + folder).c_str());
}

}  // namespace
}  // namespace quillwatch
