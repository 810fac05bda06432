// A 68K application in C that checks where the 68K glue and the OS each read a format, a size or a
// record (SlotAnswersApp.c): formatted print with a '.' in the format, a resize beyond any chunk, a
// bitmap header that claims more than its chunk, the screen's depth as the screen mode, off-screen
// windows and the display's bitmap tell it, lines drawn into bitmap windows of every depth, the
// LED's and the vibrator's attributes in their own sizes, a sort without a compare function, and a
// preview record that the application sends and, launched again, reads field by field.
// It answers a bit for each check that held, and the OS goes on after it. Under morvel-run (no
// screen: no drawing) and in kez-host under Xvfb, on the real stand-in OS and the real Kez.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "M68kTestKit.h"

namespace morvel::test {
namespace {

// Every check held, lines were drawn at depths 1, 2, 4, 8 and 16, the preview went there and
// back, and the application went on to its end; drawing (its check and the depths) needs a screen.
constexpr uint32_t kAllHeld = 0xBFFF, kDrawing = 0x1F20;

TEST(SlotAnswersApp, UnderMorvelRunEveryCheckButDrawingHolds) {
    int status = -1;
    const std::string run = RunCommand("'" MORVEL_RUN "' '" MORVEL_SLOT_ANSWERS_APP ".vrx' 2>&1", &status);
    EXPECT_EQ(status, 0) << run;
    char expected[48];
    std::snprintf(expected, sizeof expected, "(0x%x)", kAllHeld & ~kDrawing);
    EXPECT_NE(run.find(expected), std::string::npos) << run;
    EXPECT_EQ(run.find("Line:"), std::string::npos) << run;
}

TEST(SlotAnswersAppWindow, InKezHostEveryCheckHoldsAndTheOsGoesOn) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    KezHostApp app(MORVEL_SLOT_ANSWERS_APP ".vrx", "Morvel Slot Answers Test", "", 700, 60);
    ASSERT_FALSE(app.window.empty()) << app.Log();
    EXPECT_TRUE(Eventually([&] { return app.Log().find("Morvel Slot Answers Test ended") != std::string::npos; },
                           120))
        << app.Log();
    char ended[96];
    std::snprintf(ended, sizeof ended, "OS launcher: Morvel Slot Answers Test ended with 0x%X", kAllHeld);
    EXPECT_NE(app.Log().find(ended), std::string::npos) << app.Log();
    EXPECT_EQ(kill(app.host, 0), 0) << app.Log();
}

}  // namespace
}  // namespace morvel::test
