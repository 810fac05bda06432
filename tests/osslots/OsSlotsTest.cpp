// The OS slots that 68K applications reach, against the real stand-in OS (and the real Kez in
// kez-host): a sweep of every installed trap ends with the OS process alive and no call left without
// an answer of the stand-in, and an unimplemented trap shows its alert and returns.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "morvel/tests/M68kTestKit.h"

namespace morvel::test {
namespace {

// The lines of the stand-in's report that name slots which calls reached without any answer of the
// stand-in (neither behaviour nor its manager's failure).
std::string Faults(const std::string& report) {
    std::istringstream in(report);
    std::string line, faults;
    while (std::getline(in, line))
        if (line.rfind("unserved ", 0) == 0) faults += line + "\n";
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
    ASSERT_TRUE(Eventually(shown, 120)) << "no alert " << app.Keep(dump);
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

// A 68K application adds menu items, hides and shows them, fills the command bar, moves the
// insertion point and the shift indicator, lays out find's result lines and sets and reads the
// pen-input manager's and the recognizer's states: every step holds, and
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
