// The OS slots that 68K applications reach, against the real stand-in OS (and the real Kez in
// kez-host): a sweep of every installed trap ends with the OS process alive and no call left without
// an answer of the stand-in, and an unimplemented trap shows its alert and returns.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "morvel/tests/M68kTestKit.h"

namespace morvel::test {
namespace {

// The lines of the stand-in's report that name slots which calls reached without any answer of the
// stand-in (neither behaviour nor its manager's failure), or called through another function type
// than their entry's.
std::string Faults(const std::string& report) {
    std::istringstream in(report);
    std::string line, faults;
    while (std::getline(in, line))
        if (line.rfind("unserved ", 0) == 0 || line.rfind("mismatch ", 0) == 0) faults += line + "\n";
    return faults;
}

// A report file of the stand-in, named for this process, removed first.
struct ReportFile {
    explicit ReportFile(const std::string& name) : path("/tmp/osslots-" + name + "-" + std::to_string(getpid())) {
        std::remove(path.c_str());
    }
    ~ReportFile() { std::remove(path.c_str()); }
    std::string path;
};

// The number of traps the sweep application calls: the installed traps less those it skips, which
// it answers itself; at least most of the table.
constexpr unsigned kFewestSweptTraps = 800;

TEST(TrapSweep, EveryInstalledTrapReturnsUnderMorvelRunAndEachCallFindsAnAnswer) {
    ReportFile report("run");
    int status = -1;
    const std::string out = RunCommand("VANTOR_OS_REPORT=" + report.path + " timeout 600 " MORVEL_RUN " " +
                                           OSSLOTS_SWEEP_APP ".vrx 2>&1",
                                       &status);
    EXPECT_EQ(status, 0) << out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("result ([0-9]+) \\(0x"))) << out;
    EXPECT_GE(std::stoul(m[1]), kFewestSweptTraps);
    EXPECT_EQ(Faults(ReadText(report.path)), "");
}

TEST(TrapSweep, EveryInstalledTrapReturnsInKezHostAndTheOsProcessSurvives) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    ReportFile report("host");
    setenv("VANTOR_OS_REPORT", report.path.c_str(), 1);
    {
        // The sweep takes long on an emulated, sanitized OS: kez-host keeps running until it is stopped.
        KezHostApp app(OSSLOTS_SWEEP_APP ".vrx", "OS Trap Sweep", "--run-ms 3600000", 80, 440);
        unsetenv("VANTOR_OS_REPORT");
        ASSERT_FALSE(app.window.empty());
        std::smatch m;
        const std::regex ended("OS Trap Sweep ended with 0x([0-9A-F]+)");
        std::string log, dump;
        // The error alert (its trap, called with no texts) waits for its OK button: it is tapped
        // whenever the alert's title bar shows.
        ASSERT_TRUE(Eventually(
            [&] {
                if (std::regex_search(log = app.Log(), m, ended)) return true;
                dump = DumpWindow(app.window);
                if (DarkBluePixel(dump, 10, 184)) app.Click(30, 296);
                return false;
            },
            1200))
            << log;
        EXPECT_GE(std::stoul(m[1], nullptr, 16), kFewestSweptTraps);
        // The OS process is still there after the last trap, with its window.
        EXPECT_EQ(kill(app.host, 0), 0) << log;
        EXPECT_FALSE(RunCommand("xdotool search --onlyvisible --pid " + std::to_string(app.host) + " --name '^Vantor OS$'")
                         .empty());
    }
    // The report (with a line for each slot's caller type, in this debug build) is written when
    // kez-host shuts down.
    std::string text;
    ASSERT_TRUE(Eventually([&] { return !(text = ReadText(report.path)).empty(); }, 60));
    EXPECT_EQ(Faults(text), "");
}

TEST(UnimplementedTrap, TheAlertIsReportedAndTheApplicationGoesOnUnderMorvelRun) {
    int status = -1;
    const std::string out = RunCommand("timeout 300 " MORVEL_RUN " " OSSLOTS_UNIMPLEMENTED_APP ".vrx 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("error alert 0x0505"), std::string::npos) << out;
    EXPECT_NE(out.find("(0xa0000007)"), std::string::npos) << out;
}

TEST(UnimplementedTrap, TheAlertIsShownInTheWindowAndTheApplicationGoesOnAfterOk) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    KezHostApp app(OSSLOTS_UNIMPLEMENTED_APP ".vrx", "OS Unimplemented Trap", "", 120, 460);
    const std::string& id = app.window;
    ASSERT_FALSE(id.empty());
    // On the 320 x 320 screen (two pixels a unit): the alert's dark blue title bar, its text and the
    // frame of its OK button.
    std::string dump;
    auto shown = [&] {
        dump = DumpWindow(id);
        return DarkBluePixel(dump, 10, 184) && AnyDarkPixel(dump, 12, 214, 300, 240) && DarkPixel(dump, 16, 296);
    };
    ASSERT_TRUE(Eventually(shown, 300)) << "no alert " << app.Keep(dump);
    EXPECT_EQ(app.Log().find("ended with"), std::string::npos) << "the trap did not wait for the alert";
    app.Click(30, 296);
    EXPECT_TRUE(Eventually(
        [&] { return app.Log().find("OS launcher: OS Unimplemented Trap ended with 0xA0000007") != std::string::npos; },
        120))
        << app.Log();
    EXPECT_NE(app.Log().find("error alert 0x0505"), std::string::npos) << app.Log();
}

// A 68K application makes a record database, writes records, closes it, opens it again and reads
// them back, and keeps preferences: the application checks each step and answers which failed.
TEST(Databases, A68kApplicationKeepsRecordsAndPreferencesUnderMorvelRun) {
    ReportFile report("database");
    int status = -1;
    const std::string out = RunCommand("VANTOR_OS_REPORT=" + report.path + " timeout 300 " MORVEL_RUN " " +
                                           OSSLOTS_DATABASE_APP ".vrx 2>&1",
                                       &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("(0xd0b0000)"), std::string::npos) << out;
    // Every slot it reached has behaviour: none was declined or left without an answer.
    const std::string text = ReadText(report.path);
    EXPECT_EQ(text.find("declined "), std::string::npos) << text;
    EXPECT_EQ(Faults(text), "");
}

// The slot lines of the stand-in's report that name a window, bitmap or UI-colour slot which
// answered a failure without behaviour.
std::string DeclinedDrawing(const std::string& report) {
    std::istringstream in(report);
    std::string line, found;
    const std::regex drawing("^(declined|unserved) .*(Win|Bmp|HighDensity|UIColor)");
    while (std::getline(in, line))
        if (std::regex_search(line, drawing)) found += line + "\n";
    return found;
}

// A 68K application works the window manager: without a screen (morvel-run has no Kez) the
// windows, clips, points, frames, colours, palette, patterns, coordinate systems and bitmaps it
// keeps, each checked by the application.
TEST(Windows, A68kApplicationKeepsWindowsColoursAndBitmapsUnderMorvelRun) {
    ReportFile report("window");
    int status = -1;
    const std::string out = RunCommand("VANTOR_OS_REPORT=" + report.path + " timeout 300 " MORVEL_RUN " " +
                                           OSSLOTS_WINDOW_APP ".vrx 2>&1",
                                       &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("(0x57000000)"), std::string::npos) << out;
    const std::string text = ReadText(report.path);
    EXPECT_EQ(DeclinedDrawing(text), "") << text;
    EXPECT_EQ(Faults(text), "");
}

// The same application in kez-host draws through the real Kez and reads every check's pixels back;
// what it leaves on the display shows in the device window (320 x 320: two pixels a unit): an
// off-screen window copied out, a saved area restored elsewhere, an inverted square, a red one.
TEST(Windows, A68kApplicationDrawsIntoWindowsAndTheDisplayInKezHost) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    ReportFile report("window-host");
    setenv("VANTOR_OS_REPORT", report.path.c_str(), 1);
    {
        KezHostApp app(OSSLOTS_WINDOW_APP ".vrx", "OS Window App", "", 160, 460);
        unsetenv("VANTOR_OS_REPORT");
        ASSERT_FALSE(app.window.empty());
        std::string dump;
        auto dark = [&](int x, int y) { return DarkPixel(dump, static_cast<uint32_t>(2 * x), static_cast<uint32_t>(2 * y)); };
        auto light = [&](int x, int y) {
            return DumpPixel(dump, static_cast<uint32_t>(2 * x), static_cast<uint32_t>(2 * y)) > 0xE0E0E0;
        };
        auto red = [&](int x, int y) {
            const int64_t p = DumpPixel(dump, static_cast<uint32_t>(2 * x), static_cast<uint32_t>(2 * y));
            return p >= 0 && (p >> 16) > 0xC0 && ((p >> 8) & 0xFF) < 0x40 && (p & 0xFF) < 0x40;
        };
        const bool shown = Eventually(
            [&] {
                dump = DumpWindow(app.window);
                return dark(75, 105) && light(65, 105) && light(95, 105) && dark(35, 105) && light(15, 105) &&
                       dark(120, 110) && dark(145, 105) && red(60, 140);
            },
            120);
        ASSERT_TRUE(shown) << "no picture " << app.Keep(dump);
        app.Click(40, 40);
        std::string log;
        std::smatch m;
        const std::regex ended("OS launcher: OS Window App ended with 0x([0-9A-F]+)");
        ASSERT_TRUE(Eventually([&] { return log = app.Log(), std::regex_search(log, m, ended); }, 120)) << app.Log();
        EXPECT_EQ(m[1].str(), "57010000") << log;
    }
    std::string text;
    ASSERT_TRUE(Eventually([&] { return !(text = ReadText(report.path)).empty(); }, 60));
    EXPECT_EQ(DeclinedDrawing(text), "") << text;
    EXPECT_EQ(Faults(text), "");
}

// A 68K application computes with the system: rectangles, the clock, dates and times and their
// text, sorting and searching with its own compare function, random numbers, a CRC, digests, DES
// and host-control traces. It checks each answer and answers which step failed.
constexpr const char* kUtilityTraceLines[] = {
    "[0005] utility trace 42 disk C0DEF00D\n",
    "[0005] 0000: 4F 4B 00 FF                                      OK..\n",
};

TEST(Utilities, A68kApplicationComputesWithTheSystemUnderMorvelRun) {
    ReportFile report("utility");
    int status = -1;
    const std::string out = RunCommand("VANTOR_OS_REPORT=" + report.path + " timeout 300 " MORVEL_RUN " " +
                                           OSSLOTS_UTILITY_APP ".vrx 2>&1",
                                       &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("(0xc0de0000)"), std::string::npos) << out;
    for (const char* line : kUtilityTraceLines) EXPECT_NE(out.find(line), std::string::npos) << line << out;
    const std::string text = ReadText(report.path);
    EXPECT_EQ(text.find("declined "), std::string::npos) << text;
    EXPECT_EQ(text.find("mismatch "), std::string::npos) << text;
    EXPECT_EQ(Faults(text), "");
}

TEST(Utilities, A68kApplicationComputesWithTheSystemInKezHost) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    ReportFile report("utility-host");
    setenv("VANTOR_OS_REPORT", report.path.c_str(), 1);
    std::string log;
    {
        KezHostApp app(OSSLOTS_UTILITY_APP ".vrx", "OS Utility App", "", 100, 460);
        unsetenv("VANTOR_OS_REPORT");
        ASSERT_FALSE(app.window.empty());
        ASSERT_TRUE(Eventually([&] { return (log = app.Log()).find("OS Utility App ended with") != std::string::npos; },
                               300))
            << log;
        EXPECT_NE(log.find("OS Utility App ended with 0xC0DE0000"), std::string::npos) << log;
        for (const char* line : kUtilityTraceLines) EXPECT_NE(log.find(line), std::string::npos) << line << log;
    }
    std::string text;
    ASSERT_TRUE(Eventually([&] { return !(text = ReadText(report.path)).empty(); }, 60));
    EXPECT_EQ(text.find("declined "), std::string::npos) << text;
    EXPECT_EQ(text.find("mismatch "), std::string::npos) << text;
    EXPECT_EQ(Faults(text), "");
}

// A TCP peer on a free loopback port that takes one connection and keeps what arrives until the
// other side closes or the peer is destroyed. It sets no deadline of its own: on a loaded machine
// kez-host may connect minutes after the peer was made, and the test's waits bound the run.
class ListeningPeer {
public:
    ListeningPeer() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(listener_, 1) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        port_ = ntohs(a.sin_port);
        reader_ = std::thread([this] { Serve(); });
    }
    ~ListeningPeer() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (listener_ >= 0) close(listener_);
    }
    uint16_t Port() const { return port_; }
    std::string Received() {
        std::lock_guard<std::mutex> hold(lock_);
        return received_;
    }

private:
    bool Wait(int fd) {
        pollfd p{fd, POLLIN, 0};
        while (!stop_)
            if (poll(&p, 1, 100) > 0) return true;
        return false;
    }
    void Serve() {
        if (!Wait(listener_)) return;
        const int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        char buffer[256];
        while (Wait(fd)) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            std::lock_guard<std::mutex> hold(lock_);
            received_.append(buffer, static_cast<size_t>(n));
        }
        close(fd);
    }
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::string received_;
    std::thread reader_;
};

// A 68K application uses the host link's serial port (its link connected to a TCP peer): it finds
// the device, opens the port with a configuration, sends, waits, checks the line and a link
// socket's time-out, and closes it. The peer gets what it sent.
TEST(SerialPorts, A68kApplicationSendsOverTheHostLinkUnderMorvelRun) {
    ListeningPeer peer;
    ASSERT_NE(peer.Port(), 0);
    ReportFile report("serial");
    int status = -1;
    const std::string out =
        RunCommand("VANTOR_OS_REPORT=" + report.path + " VANTOR_DEBUGGER_LINK=tcp:127.0.0.1:" +
                       std::to_string(peer.Port()) + " timeout 300 " MORVEL_RUN " " OSSLOTS_SERIAL_APP ".vrx 2>&1",
                   &status);
    EXPECT_EQ(status, 0) << out;
    // Without Kez no task runs a wake-up handler's 68K procedure: setting one is refused (0x0303).
    EXPECT_NE(out.find("(0x5e110100)"), std::string::npos) << out;
    EXPECT_TRUE(Eventually([&] { return peer.Received().find("ping") != std::string::npos; }, 60)) << peer.Received();
    const std::string text = ReadText(report.path);
    EXPECT_EQ(text.find("declined "), std::string::npos) << text;
    EXPECT_EQ(Faults(text), "");
}

// The same application in kez-host, against the real Kez: its wake-up handler is set, primed and
// removed, and the peer gets what it sent. Then kez-host, whose console still waits on the
// connected link, ends cleanly on its signal: its shutdown line, no sanitizer report, and the
// stand-in's report written.
TEST(SerialPorts, A68kApplicationSendsOverTheHostLinkInKezHost) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    ListeningPeer peer;
    ASSERT_NE(peer.Port(), 0);
    ReportFile report("serial-kez");
    setenv("VANTOR_DEBUGGER_LINK", ("tcp:127.0.0.1:" + std::to_string(peer.Port())).c_str(), 1);
    setenv("VANTOR_OS_REPORT", report.path.c_str(), 1);
    KezHostApp app(OSSLOTS_SERIAL_APP ".vrx", "OS Serial App", "", 100, 460);
    unsetenv("VANTOR_DEBUGGER_LINK");
    unsetenv("VANTOR_OS_REPORT");
    ASSERT_FALSE(app.window.empty());
    std::string log;
    ASSERT_TRUE(
        Eventually([&] { return (log = app.Log()).find("OS Serial App ended with") != std::string::npos; }, 300))
        << log;
    EXPECT_NE(log.find("OS Serial App ended with 0x5E110000"), std::string::npos) << log;
    EXPECT_TRUE(Eventually([&] { return peer.Received().find("ping") != std::string::npos; }, 60)) << peer.Received();
    kill(app.host, SIGTERM);
    ASSERT_TRUE(Eventually([&] { return kill(app.host, 0) != 0; }, 120)) << app.Log();
    log = app.Log();
    EXPECT_NE(log.find("kez-host: shutdown"), std::string::npos) << log;
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
    EXPECT_EQ(access(report.path.c_str(), F_OK), 0) << "no report written\n" << log;
}

// The report's lines (declined, unserved, or called through another type) that name one of `slots`.
std::string LinesNaming(const std::string& report, const std::vector<std::string>& slots) {
    std::istringstream in(report);
    std::string line, found;
    while (std::getline(in, line)) {
        if (line.rfind("signature ", 0) == 0) continue;
        for (const std::string& slot : slots)
            if (line.find("(" + slot + ")") != std::string::npos) found += line + "\n";
    }
    return found;
}

// The slots the system application reaches for its events, notifications, launches and alarms.
const std::vector<std::string> kSystemAppSlots = {
    "EvtAddUniqueEventToQueue", "EvtGetPen", "EvtEnqueuePenPoint", "EvtDequeuePenStrokeInfo", "EvtDequeuePenPoint",
    "EvtFlushNextPenStroke", "EvtProcessSoftKeyStroke", "EvtSetNullEventTick", "EvtWakeupWithoutNilEvent",
    "EvtSetAutoOffTimer", "SysSetAutoOffTime", "SysNotifyRegister", "SysNotifyUnregister", "SysAppLaunch",
    "SysUIAppSwitchWithBlock", "SysBroadcastActionCode", "SysUIBusy", "AlmSetAlarm", "AlmSetProcAlarm",
    "AlmGetAlarm", "AlmEnableNotification"};

// A 68K application uses events beside the queue, notifications (a callback and a launch), launches
// of itself, alarms of its database and of a procedure (each fires through the event loop), and a
// switch to itself; it checks each answer and answers which step failed.
TEST(SystemServices, A68kApplicationGetsItsEventsNotificationsLaunchesAndAlarmsUnderMorvelRun) {
    ReportFile report("system");
    int status = -1;
    const std::string out = RunCommand("VANTOR_OS_REPORT=" + report.path + " timeout 300 " MORVEL_RUN " " +
                                           OSSLOTS_SYSTEM_APP ".vrx 2>&1",
                                       &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("(0x5a000000)"), std::string::npos) << out;
    const std::string text = ReadText(report.path);
    EXPECT_EQ(LinesNaming(text, kSystemAppSlots), "") << text;
    EXPECT_EQ(Faults(text), "");
}

// The same application in kez-host, against the real Kez: its alarms and notifications come through
// the OS's event loop on its task, and after its switch the launcher runs it again with the code it
// asked for.
TEST(SystemServices, A68kApplicationGetsItsEventsNotificationsLaunchesAndAlarmsInKezHost) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    ReportFile report("system-host");
    setenv("VANTOR_OS_REPORT", report.path.c_str(), 1);
    {
        KezHostApp app(OSSLOTS_SYSTEM_APP ".vrx", "OS System App", "", 120, 460);
        unsetenv("VANTOR_OS_REPORT");
        ASSERT_FALSE(app.window.empty());
        std::string log;
        ASSERT_TRUE(Eventually(
            [&] { return (log = app.Log()).find("OS System App ended with 0x5C000000") != std::string::npos; }, 300))
            << log;
        EXPECT_NE(log.find("OS System App ended with 0x5A000000"), std::string::npos) << log;
        EXPECT_LT(log.find("ended with 0x5A000000"), log.find("switching to OS System App")) << log;
        EXPECT_EQ(kill(app.host, 0), 0) << log;
    }
    std::string text;
    ASSERT_TRUE(Eventually([&] { return !(text = ReadText(report.path)).empty(); }, 60));
    EXPECT_EQ(LinesNaming(text, kSystemAppSlots), "") << text;
    EXPECT_EQ(Faults(text), "");
}

// The connection manager's slots: profiles by name and, through its dispatch, by id.
const std::vector<std::string> kConnectionAppSlots = {
    "CncAddProfile", "CncDeleteProfile", "CncGetProfileInfo", "CncGetProfileList", "CncMgrSel0", "CncMgrSel1",
    "CncMgrSel2", "CncMgrSel3", "CncMgrSel4", "CncMgrSel5", "CncMgrSel6", "CncMgrSel7", "CncMgrSel8", "CncMgrSel9",
    "CncMgrSel10", "CncMgrSel11", "CncMgrSel12", "CncMgrSel13", "CncMgrSel14", "CncMgrSel15", "CncMgrSel16"};

// A 68K application keeps connection profiles: it adds, reads, lists, replaces and deletes them by
// name, and by id creates, names, sets and gets settings of each kind, finds, copies and deletes
// them, and restores the empty store; it answers which step failed.
TEST(ConnectionProfiles, A68kApplicationKeepsItsProfilesUnderMorvelRun) {
    ReportFile report("connection");
    int status = -1;
    const std::string out = RunCommand("VANTOR_OS_REPORT=" + report.path + " timeout 300 " MORVEL_RUN " " +
                                           OSSLOTS_CONNECTION_APP ".vrx 2>&1",
                                       &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("(0xc0cc0000)"), std::string::npos) << out;
    const std::string text = ReadText(report.path);
    EXPECT_EQ(LinesNaming(text, kConnectionAppSlots), "") << text;
    EXPECT_EQ(Faults(text), "");
}

TEST(ConnectionProfiles, A68kApplicationKeepsItsProfilesInKezHost) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    ReportFile report("connection-host");
    setenv("VANTOR_OS_REPORT", report.path.c_str(), 1);
    std::string log;
    {
        KezHostApp app(OSSLOTS_CONNECTION_APP ".vrx", "OS Connection App", "", 100, 460);
        unsetenv("VANTOR_OS_REPORT");
        ASSERT_FALSE(app.window.empty());
        ASSERT_TRUE(Eventually(
            [&] { return (log = app.Log()).find("OS Connection App ended with") != std::string::npos; }, 300))
            << log;
        EXPECT_NE(log.find("OS Connection App ended with 0xC0CC0000"), std::string::npos) << log;
    }
    std::string text;
    ASSERT_TRUE(Eventually([&] { return !(text = ReadText(report.path)).empty(); }, 60));
    EXPECT_EQ(LinesNaming(text, kConnectionAppSlots), "") << text;
    EXPECT_EQ(Faults(text), "");
}

// The slots the device application reaches for its settings, passwords and sounds.
const std::vector<std::string> kDeviceAppSlots = {
    "SysBatteryInfo", "SysLCDBrightness", "SysLCDContrast", "KeyRates", "PenCalibrate", "PenResetCalibration",
    "HwrGetROMToken", "PwdExists", "PwdVerify", "PwdSet", "PwdRemove", "SecGetPwdHint", "SecSetPwdHint",
    "SndSetDefaultVolume", "SndGetDefaultVolume", "SndCreateMidiList", "SndPlaySmfResource", "SndPlayResource", "AttnGetAttentionWithIcon"};

// A 68K application sets and reads back the battery thresholds, brightness, contrast, key rates and
// pen calibration, the password and its hint and the default volumes, lists its MIDI record and has
// bad sampled sounds refused. Without Kez there is no sound device: morvel-run answers the sound
// slot's failure, and the good sound is answered 0x0505.
TEST(DeviceServices, A68kApplicationKeepsItsSettingsPasswordAndVolumesUnderMorvelRun) {
    ReportFile report("device");
    int status = -1;
    const std::string out = RunCommand("VANTOR_OS_REPORT=" + report.path + " timeout 300 " MORVEL_RUN " " +
                                           OSSLOTS_DEVICE_APP ".vrx 2>&1",
                                       &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("(0x5d000505)"), std::string::npos) << out;
    const std::string text = ReadText(report.path);
    EXPECT_EQ(LinesNaming(text, kDeviceAppSlots), "") << text;
    EXPECT_EQ(Faults(text), "");
}

// Rising zero crossings of the left channel of 16-bit stereo frames that lie `period` samples
// (within half a sample) after the one before.
size_t PeriodsOf(const std::string& raw, double period) {
    size_t count = 0;
    double last = -1;
    int16_t previous = 0;
    for (size_t i = 0; i + 4 <= raw.size(); i += 4) {
        int16_t left;
        std::memcpy(&left, raw.data() + i, 2);
        if (previous < 0 && left >= 0) {
            const double at = static_cast<double>(i / 4 - 1) + static_cast<double>(-previous) / (left - previous);
            if (last >= 0 && std::fabs(at - last - period) < 0.5) ++count;
            last = at;
        }
        if (left != 0) previous = left;
    }
    return count;
}

// The same application in kez-host with a file PCM as its sound device: every step holds, the
// sampled sound is played (status 0) and its square wave of 40 samples a period reaches the file.
TEST(DeviceServices, A68kApplicationKeepsItsSettingsAndItsSampledSoundReachesTheAlsaFileInKezHost) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    const std::string home = "/tmp/osslots-device-home-" + std::to_string(getpid()), raw = home + "/sound.raw";
    RunCommand("rm -rf " + home + " && mkdir -p " + home);
    std::ofstream(home + "/.asoundrc") << "pcm.vantortest {\n  type file\n  slave.pcm \"null\"\n  file \"" << raw
                                       << "\"\n  format \"raw\"\n}\n";
    ReportFile report("device-host");
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("VANTOR_OS_REPORT", report.path.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    {
        KezHostApp app(OSSLOTS_DEVICE_APP ".vrx", "OS Device App", "--sound 1 --sound-device vantortest", 120, 460);
        unsetenv("VANTOR_OS_REPORT");
        setenv("HOME", savedHome.c_str(), 1);
        ASSERT_FALSE(app.window.empty());
        std::string log;
        ASSERT_TRUE(Eventually([&] { return (log = app.Log()).find("OS Device App ended with") != std::string::npos; },
                               300))
            << log;
        EXPECT_NE(log.find("OS Device App ended with 0x5D000000"), std::string::npos) << log;
    }
    // kez-host has ended: the device is closed and the file holds every frame. Half a second of
    // 1102.5 Hz is 551 periods; the device may drop its last period when it stops.
    EXPECT_GE(PeriodsOf(ReadText(raw), 40.0), 400u);
    std::string text;
    ASSERT_TRUE(Eventually([&] { return !(text = ReadText(report.path)).empty(); }, 60));
    EXPECT_EQ(LinesNaming(text, kDeviceAppSlots), "") << text;
    EXPECT_EQ(Faults(text), "");
    RunCommand("rm -rf " + home);
}

// A 68K application uses the text and locale services: character tables and the international text
// functions, text services, locales and overlays, the float library's text and decimal calls, and
// the readers and writers of card streams; it checks each answer and names the first that failed.
// Every slot it reached has behaviour of the stand-in: none declined, none without an answer, none
// called through another function type.
void ExpectServedOnly(const std::string& report) {
    EXPECT_FALSE(report.empty());
    EXPECT_EQ(report.find("declined "), std::string::npos) << report;
    EXPECT_EQ(report.find("mismatch "), std::string::npos) << report;
    EXPECT_EQ(Faults(report), "");
}

TEST(TextServices, A68kApplicationGetsTheAnswersOfTheTextAndLocaleSlotsUnderMorvelRun) {
    ReportFile report("text");
    int status = -1;
    const std::string out = RunCommand("VANTOR_OS_REPORT=" + report.path + " timeout 300 " MORVEL_RUN " " +
                                           OSSLOTS_TEXT_APP ".vrx 2>&1",
                                       &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("(0x7e570000)"), std::string::npos) << out;
    ExpectServedOnly(ReadText(report.path));
}

TEST(TextServices, A68kApplicationGetsTheAnswersOfTheTextAndLocaleSlotsInKezHost) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    ReportFile report("text-host");
    setenv("VANTOR_OS_REPORT", report.path.c_str(), 1);
    {
        KezHostApp app(OSSLOTS_TEXT_APP ".vrx", "OS Text App", "", 160, 480);
        unsetenv("VANTOR_OS_REPORT");
        ASSERT_FALSE(app.window.empty());
        std::string log;
        ASSERT_TRUE(Eventually([&] { return (log = app.Log()).find("OS Text App ended with") != std::string::npos; },
                               300))
            << log;
        EXPECT_NE(log.find("OS Text App ended with 0x7E570000"), std::string::npos) << log;
        EXPECT_EQ(kill(app.host, 0), 0) << log;
    }
    std::string text;
    ASSERT_TRUE(Eventually([&] { return !(text = ReadText(report.path)).empty(); }, 60));
    ExpectServedOnly(text);
}

// A 68K application adds menu items, hides and shows them, fills the command bar, moves the
// insertion point and the shift indicator, lays out find's result lines, sets and reads the
// pen-input manager's and the recognizer's states and macros, saves and brings back the colour
// table and picks colours with queued taps: every step holds, and
// no slot it reached was declined, under morvel-run and in kez-host (with the real Kez). morvel-run
// translates no 68K UI resources, so there the menu bar's resource is not found and the items'
// steps are skipped (bit 0 of the result); kez-host runs them all.
TEST(UiServices, A68kApplicationWorksMenusTheInsertionPointAndFindLinesUnderMorvelRun) {
    ReportFile report("uiservices");
    int status = -1;
    const std::string out = RunCommand("VANTOR_OS_REPORT=" + report.path + " timeout 300 " MORVEL_RUN " " +
                                           OSSLOTS_UI_SERVICES_APP ".vrx 2>&1",
                                       &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("(0xe5e0001)"), std::string::npos) << out;
    const std::string text = ReadText(report.path);
    EXPECT_EQ(text.find("declined "), std::string::npos) << text;
    EXPECT_EQ(Faults(text), "");
}

TEST(UiServices, A68kApplicationWorksMenusTheInsertionPointAndFindLinesInKezHost) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    ReportFile report("uiservices-host");
    setenv("VANTOR_OS_REPORT", report.path.c_str(), 1);
    {
        KezHostApp app(OSSLOTS_UI_SERVICES_APP ".vrx", "OS UI Services App", "", 160, 460);
        unsetenv("VANTOR_OS_REPORT");
        ASSERT_FALSE(app.window.empty());
        EXPECT_TRUE(Eventually(
            [&] { return app.Log().find("OS launcher: OS UI Services App ended with 0xE5E0000") != std::string::npos; },
            120))
            << app.Log();
    }
    std::string text;
    ASSERT_TRUE(Eventually([&] { return !(text = ReadText(report.path)).empty(); }, 60));
    EXPECT_EQ(text.find("declined "), std::string::npos) << text;
    EXPECT_EQ(Faults(text), "");
}


}  // namespace
}  // namespace morvel::test
