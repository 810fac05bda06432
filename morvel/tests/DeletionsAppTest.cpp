// A 68K application in C whose objects other calls delete, and which goes on using what it holds
// (DeletionsApp.c): lists, forms and fields after FrmCloseAllForms, gadget handlers told of every
// deletion, fills past a record's end, insertions into a text handle that must move, a form closed
// while it draws and while it is the draw window, bitmaps that windows draw into, a reset with forms
// open, and an end with a gadget handler still installed. It answers a bit for each check that held,
// and the OS goes on. Under morvel-run (no reset) and in kez-host under Xvfb, on the real stand-in OS
// and the real Kez.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>

#include "M68kTestKit.h"

namespace morvel::test {
namespace {

TEST(DeletionsApp, UnderMorvelRunEveryCheckHoldsAndTheApplicationEnds) {
    int status = -1;
    const std::string run = RunCommand("'" MORVEL_RUN "' '" MORVEL_DELETIONS_APP ".vrx' 2>&1", &status);
    EXPECT_EQ(status, 0) << run;
    EXPECT_NE(run.find("deletions held 0x7f"), std::string::npos) << run;
    EXPECT_NE(run.find("result 127 (0x7f)"), std::string::npos) << run;
}

TEST(DeletionsAppWindow, InKezHostEveryCheckHoldsAndTheResetTakesTheForms) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    KezHostApp app(MORVEL_DELETIONS_APP ".vrx", "Morvel Deletions Test", "", 700, 60);
    ASSERT_FALSE(app.window.empty()) << app.Log();
    EXPECT_TRUE(
        Eventually([&] { return app.Log().find("Morvel Deletions Test ended") != std::string::npos; }, 120))
        << app.Log();
    EXPECT_NE(app.Log().find("deletions held 0x7f"), std::string::npos) << app.Log();
    EXPECT_NE(app.Log().find("OS launcher: Morvel Deletions Test ended with 0x80"), std::string::npos)
        << app.Log();
    EXPECT_EQ(kill(app.host, 0), 0) << app.Log();
}

}  // namespace
}  // namespace morvel::test
