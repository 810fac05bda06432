// A 68K application with a pop-up trigger and its list made at run time (PopupApp.c), in kez-host
// under Xvfb with xdotool clicks: a click on the trigger shows the list in the window's pixels, a
// click on an item hides it again, the application gets the pop-select event that names the
// trigger, the list, the item and the selection before, and the trigger's label becomes the item.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "M68kTestKit.h"

namespace morvel::test {
namespace {

// Every check held; no item was chosen before (prior selection -1, answered as 0); item 1.
constexpr uint32_t kExpected = 0x07000001;

TEST(PopupAppWindow, TheTriggerPopsItsListAndTheChosenItemBecomesItsLabel) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    KezHostApp app(MORVEL_POPUP_APP ".vrx", "Morvel Popup Test", "", 400, 440);
    const std::string& id = app.window;
    ASSERT_FALSE(id.empty());

    // On the 320 x 320 screen (two pixels a unit): the trigger at (10, 20) 60 x 12 shows "Choose";
    // the list's place at (20, 40) 80 x 35 stays clear until the trigger pops it up.
    std::string dump;
    auto shows = [&](auto what) { return Eventually([&] { return (dump = DumpWindow(id)), what(); }, 60); };
    auto listInk = [&] { return AnyDarkPixel(dump, 44, 84, 196, 146); };
    ASSERT_TRUE(shows([&] { return AnyDarkPixel(dump, 20, 40, 140, 64) && !listInk(); }))
        << "no trigger, or a list before the click " << app.Keep(dump);
    app.Click(60, 52);
    ASSERT_TRUE(shows(listInk)) << "the list did not pop up " << app.Keep(dump);
    app.Click(100, 114);  // the second row: "Banana"
    char ended[96];
    std::snprintf(ended, sizeof ended, "OS launcher: Morvel Popup Test ended with 0x%X", kExpected);
    EXPECT_TRUE(Eventually([&] { return app.Log().find(ended) != std::string::npos; }, 60)) << app.Log();
}

}  // namespace
}  // namespace morvel::test
