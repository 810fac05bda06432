// 68K applications in C that go where ordinary ones do not, under morvel-run and in kez-host: a
// 32-bit error thrown and caught whole, frames larger than the stack, callbacks nested deeper than
// the host allows, wild pointers handed to the OS, and a text longer than the buffer it is copied to. Each ends with its one report at most, and
// the program that runs it goes on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "M68kTestKit.h"

namespace morvel::test {
namespace {

std::string App(int mode) { return MORVEL_HOLDS_APP + std::to_string(mode) + ".vrx"; }

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct Case {
    int mode;
    std::vector<const char*> reports;  // every report, in order
    const char* result;                // what morvel-run prints, or null where it varies
    int status;                        // morvel-run's exit status: 1 when the report ended the run
    const char* ended;                 // how kez-host's launcher reports the end, or null where it varies
};
const Case kCases[] = {
    {0, {}, "result 17104903 (0x1050007)", 0, "ended with 0x1050007"},
    {1, {"MorvelMain, Line:130, stack overflow at address "}, nullptr, 1, nullptr},
    {2, {"MorvelMain, Line:130, stack overflow at address "}, nullptr, 1, nullptr},
    // Nesting as deep as the sort asks is bounded by the report; 600 levels are within the bound,
    // in the sanitized build too, and every sort comes out right.
    {3, {"MorvelMain, Line:1760, native calls nested too deep at address "}, nullptr, 1, nullptr},
    {8, {}, "result 16777816 (0x1000258)", 0, "ended with 0x1000258"},
    // A wild pointer is reported, the call answers an error and the application goes on to its end.
    {4, {"MorvelCommon, Line:431, Invalid ptr: fffffff0"}, "result 4 (0x4)", 0, nullptr},
    {5, {"MorvelCommon, Line:431, Invalid ptr: ffffff00"}, "result 5 (0x5)", 0, nullptr},
    {6, {"MorvelCommon, Line:431, Invalid ptr: 10"}, "result 6 (0x6)", 0, nullptr},
    // A text, a record, a buffer with its length and an array, to four managers: all four answer.
    {7,
     {"MorvelCommon, Line:431, Invalid ptr: fffffff0", "MorvelCommon, Line:431, Invalid ptr: 20",
      "MorvelCommon, Line:431, Invalid ptr: ffffff80", "MorvelCommon, Line:431, Invalid ptr: ffffffc0"},
     "result 1796 (0x704)",
     0,
     "ended with 0x704"},
    // A label copied over a button's is cut to the length of the label the button had.
    {9, {}, "result 2305 (0x901)", 0, "ended with 0x901"},
    // A formatted print: exact into a buffer of its length; a wild text and a wild destination are
    // reported and answered with the parameter error.
    {10,
     {"MorvelCommon, Line:431, Invalid ptr: ffffff00", "MorvelCommon, Line:431, Invalid ptr: fffffff8"},
     "result 2563 (0xa03)",
     0,
     "ended with 0xA03"},
};

// The reports appear in the output as many times as expected, in order.
void ExpectReports(const std::string& out, const Case& c) {
    EXPECT_EQ(Count(out, ", Line:"), c.reports.size()) << out;
    size_t at = 0;
    for (const char* report : c.reports) {
        at = out.find(report, at);
        ASSERT_NE(at, std::string::npos) << report << "\n" << out;
        ++at;
    }
}

TEST(HoldsApp, EndsWithItsOneReportUnderMorvelRun) {
    for (const Case& c : kCases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        int status = -1;
        const std::string run = RunCommand("'" MORVEL_RUN "' '" + App(c.mode) + "' 2>&1", &status);
        EXPECT_EQ(WEXITSTATUS(status), c.status) << run;
        EXPECT_NE(run.find("result "), std::string::npos) << run;
        if (c.result) {
            EXPECT_NE(run.find(c.result), std::string::npos) << run;
        }
        ExpectReports(run, c);
    }
}

TEST(HoldsAppInKezHost, EndsWithItsReportWhileTheOsGoesOn) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    for (const Case& c : kCases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        const std::string name = "Morvel Holds " + std::to_string(c.mode);
        KezHostApp app(App(c.mode), name, "", 900, 60);
        ASSERT_FALSE(app.window.empty()) << app.Log();
        EXPECT_TRUE(Eventually([&] { return app.Log().find("OS launcher: " + name + " ended") != std::string::npos; },
                               180))
            << app.Log();
        const std::string log = app.Log();
        if (c.ended) {
            EXPECT_NE(log.find(c.ended), std::string::npos) << log;
        }
        ExpectReports(log, c);
        EXPECT_EQ(kill(app.host, 0), 0) << log;
    }
}

}  // namespace
}  // namespace morvel::test
