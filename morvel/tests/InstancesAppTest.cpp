// A 68K application in C whose instances, launched from it with new globals, delete what the
// launcher holds (InstancesApp.c): the application itself again (sharing the launcher's shadows)
// and a copy of it under another name (with shadows of its own). In the instance and back in the
// launcher, the pointers of what went answer as a deleted object's, and nothing reaches freed
// memory. Under morvel-run and in kez-host under Xvfb, on the real stand-in OS and the real Kez.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>

#include "M68kTestKit.h"

namespace morvel::test {
namespace {

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Each road the application traces, and whether it runs where form resources are not translated.
struct Road {
    const char* name;
    bool withoutTranslation;
};
const Road kRoads[] = {{"built form, FrmReturnToForm", true},    {"built form, FrmDeleteForm", true},
                       {"built form, FrmCloseAllForms", true},   {"resource form, FrmReturnToForm", false},
                       {"resource form, FrmDeleteForm", false},  {"resource form, FrmCloseAllForms", false},
                       {"window", true},                         {"bitmap", true}};

// Every road that runs there held; each deleted field, table and window was reported as none, once
// in the instance and once in the launcher for each form (the window in the launcher alone).
void ExpectHeld(const std::string& log, bool translates) {
    int forms = 0;
    for (const Road& road : kRoads) {
        if (!translates && !road.withoutTranslation) continue;
        EXPECT_NE(log.find(std::string("instances: ") + road.name + " held"), std::string::npos)
            << road.name << "\n" << log;
        forms += std::string(road.name).find("form") != std::string::npos;
    }
    EXPECT_EQ(Count(log, "Field68K, Line:247, Form object (field) not found"), 2u * forms) << log;
    EXPECT_EQ(Count(log, "Table68K, Line:235, Form object (table) not found"), translates ? 6u : 0u) << log;
    EXPECT_EQ(Count(log, "Window68K, Line:420, No shadow window found"), 1u) << log;
    EXPECT_EQ(Count(log, "AddressSanitizer"), 0u) << log;
}

TEST(InstancesApp, UnderMorvelRunNoInstanceReachesWhatAnotherDeleted) {
    int status = -1;
    const std::string run = RunCommand("'" MORVEL_RUN "' '" MORVEL_INSTANCES_APP ".vrx' 2>&1", &status);
    EXPECT_EQ(status, 0) << run;
    ExpectHeld(run, false);
    EXPECT_NE(run.find("result 199 (0xc7)"), std::string::npos) << run;
}

TEST(InstancesAppWindow, InKezHostNoInstanceReachesWhatAnotherDeleted) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    KezHostApp app(MORVEL_INSTANCES_APP ".vrx", "Morvel Instances Test", "", 760, 60);
    ASSERT_FALSE(app.window.empty()) << app.Log();
    EXPECT_TRUE(
        Eventually([&] { return app.Log().find("Morvel Instances Test ended") != std::string::npos; }, 120))
        << app.Log();
    const std::string log = app.Log();
    ExpectHeld(log, true);
    EXPECT_NE(log.find("OS launcher: Morvel Instances Test ended with 0xFF"), std::string::npos) << log;
    EXPECT_EQ(kill(app.host, 0), 0) << log;
}

}  // namespace
}  // namespace morvel::test
