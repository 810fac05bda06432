// A 68K application that opens the category editor, the day and time pickers and a popped-up list
// over its form, end to end on the stand-in UI library: the pen deletes a category, steps a day
// and a time and chooses a list item, and each dialog answers what was tapped. In-process, and in
// kez-host under Xvfb with xdotool clicks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "M68kTestKit.h"
#include "common/module/UiSlots.h"

namespace morvel::test {
namespace {

using vantor::os::Library;

constexpr uint16_t kPenDown = 1;
// Every check held; the list's item 2; the day 29.
constexpr uint32_t kExpected = 29u << 16 | 2u << 8 | 0x0F;

// The taps in the UI grid, in the order the dialogs take them: the editor's rows stand in two
// columns from (2, 30), 11 high, its buttons OK, New, Rename and Delete along y 144; the pickers'
// rows from y 76, 12 apart, "+" at x 142, OK at (6, 142); the list's rows from (10, 21).
struct Tap {
    int16_t x, y;
};
constexpr Tap kTaps[] = {
    {10, 57},    // the editor: "Personal"
    {130, 148},  // Delete
    {10, 148},   // OK
    {142, 104},  // the day picker: the day's "+"
    {10, 146},   // OK
    {142, 92},   // the time picker: the minute's "+", wrapping to 0
    {10, 146},   // OK
    {30, 48},    // the list: "Blue"
};

using DialogsAppTest = UiAppTest;

TEST_F(DialogsAppTest, ThePenWorksTheCategoryEditorThePickersAndThePoppedUpList) {
    InstallApp(MORVEL_DIALOGS_APP ".vrx");
    int drawn = 0;
    vantor::os::OnCall(Library::Ui, vantor::uislot::FrmDrawForm, [&](const vantor::os::SlotCall&) {
        if (++drawn == 1)
            for (const Tap& t : kTaps) PostEvent(kPenDown, 0, t.x, t.y);
        return 0u;
    });
    const uint32_t result = RunApp();
    EXPECT_EQ(result, kExpected) << std::hex << result;
    EXPECT_TRUE(Reports().empty()) << ::testing::PrintToString(Reports());
}

// ---- the same application in kez-host, under Xvfb ----

TEST(DialogsAppWindow, EachDialogIsShownAndTheClicksReachIt) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    KezHostApp app(MORVEL_DIALOGS_APP ".vrx", "Morvel Dialogs Test", "", 100, 440);
    const std::string& id = app.window;
    ASSERT_FALSE(id.empty());
    // On the 320 x 320 screen (two pixels a unit).
    std::string dump;
    auto shows = [&](auto what) { return Eventually([&] { return (dump = DumpWindow(id)), what(); }, 60); };
    auto picture = [&] { return app.Keep(dump); };
    auto click = [&](const Tap& t) { app.Click(2 * t.x, 2 * t.y); };
    // The editor's title bar across the top, its rows below.
    ASSERT_TRUE(shows([&] { return DarkBluePixel(dump, 300, 36); })) << "no category editor " << picture();
    for (int i = 0; i < 3; ++i) click(kTaps[i]);
    // The day picker's title bar at y 60, with a third row (the day's "-" box at (84, 100)).
    ASSERT_TRUE(shows([&] { return DarkBluePixel(dump, 300, 128) && DarkPixel(dump, 168, 201); }))
        << "no day picker " << picture();
    for (int i = 3; i < 5; ++i) click(kTaps[i]);
    // The time picker: two rows only.
    ASSERT_TRUE(shows([&] { return DarkBluePixel(dump, 300, 128) && !DarkPixel(dump, 168, 201); }))
        << "no time picker " << picture();
    for (int i = 5; i < 8; ++i) click(kTaps[i]);
    EXPECT_TRUE(Eventually(
        [&] { return app.Log().find("OS launcher: Morvel Dialogs Test ended with 0x1D020F") != std::string::npos; },
        60))
        << app.Log();
}

}  // namespace
}  // namespace morvel::test
