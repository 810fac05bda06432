// A 68K application with controls made at run time, end to end on the stand-in UI library: a
// graphic push button that the pen selects and whose bitmap the application changes, a feedback
// slider whose values it sets and reads and whose thumb the pen drags, and a repeating button
// that repeats while the pen holds it, and a check box that is on. In process, and in kez-host
// under Xvfb with xdotool, checked by the pixels shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <string>

#include "M68kTestKit.h"
#include "common/module/UiSlots.h"

namespace morvel::test {
namespace {

using vantor::os::Library;

constexpr uint16_t kPenDown = 1, kPenUp = 2;
// The checks that hold when everything went right (ControlsApp.c) and the slider's end value.
constexpr uint32_t kChecks = 0x1F, kSliderEnd = 10;

using ControlsAppTest = UiAppTest;

// In the UI grid: the graphic control at 10, 20 (16 x 16), the slider at 10, 50 (100 x 10) with
// its 6-unit thumb at 47 for the value 4, the repeating button at 10, 80, Done at 60, 140.
TEST_F(ControlsAppTest, ThePenWorksTheGraphicControlTheSliderAndTheRepeatingButton) {
    InstallApp(MORVEL_CONTROLS_APP ".vrx");
    int drawn = 0;
    vantor::os::OnCall(Library::Ui, vantor::uislot::FrmDrawForm, [&](const vantor::os::SlotCall&) {
        if (++drawn > 1) return 0u;
        PostEvent(kPenDown, 0, 18, 28);  // the graphic control
        PostEvent(kPenUp, 0, -1, -1);
        PostEvent(kPenDown, 0, 49, 55);  // the thumb, taken 2 units from its left edge
        PostEvent(kPenDown, 0, 80, 55);  // dragged to 7: a change on the way
        PostEvent(kPenDown, 0, 200, 55);  // and past the end: 10
        PostEvent(kPenUp, 0, -1, -1);
        PostEvent(kPenDown, 0, 20, 86);  // the repeating button, let go at once: one repeat
        PostEvent(kPenUp, 0, -1, -1);
        PostEvent(kPenDown, 0, 80, 147);  // Done
        return 0u;
    });
    const uint32_t result = RunApp();
    EXPECT_EQ(result, kChecks << 24 | kSliderEnd << 16 | 1u << 8 | 2u) << std::hex << result;
    EXPECT_TRUE(Reports().empty()) << ::testing::PrintToString(Reports());
}

// ---- the same application in kez-host, under Xvfb ----

TEST(ControlsAppWindow, ClicksADragAndAHeldButtonWorkTheControls) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    KezHostApp app(MORVEL_CONTROLS_APP ".vrx", "Morvel Controls Test", "", 420, 420);
    const std::string& id = app.window;
    ASSERT_FALSE(id.empty());

    // On the 320 x 320 screen (two pixels a unit).
    std::string dump;
    auto dark = [&](int x, int y) { return DarkPixel(dump, static_cast<uint32_t>(2 * x), static_cast<uint32_t>(2 * y)); };
    auto light = [&](int x, int y) {
        return DumpPixel(dump, static_cast<uint32_t>(2 * x), static_cast<uint32_t>(2 * y)) > 0xE0E0E0;
    };
    auto picture = [&] { return app.Keep(dump); };
    auto shows = [&](const std::function<bool()>& what) {
        return Eventually([&] { return (dump = DumpWindow(id)), what(); }, 60);
    };
    // The slider's thumb (full height, above the track at rows 54-55) at a UI x.
    auto thumb = [&](int x) { return dark(x, 51); };
    // The form: the hollow box, the thumb at the value 4 (47-52), no repeats in the strip.
    ASSERT_TRUE(shows([&] { return dark(10, 20) && light(18, 28) && thumb(49) && !thumb(60) && light(41, 84); }))
        << "no form " << picture();
    // The check box that is on (100, 110, 50 x 12): its box framed and filled inside, and the rest
    // of its bounds white, not inverted like a selected push button.
    EXPECT_TRUE(shows([&] {
        return dark(100, 116) && dark(105, 116) && light(103, 112) && light(111, 116) && light(146, 116);
    })) << "check box "
        << picture();
    // A tap on the graphic control: its bitmap becomes the solid box.
    app.Click(36, 56);
    ASSERT_TRUE(shows([&] { return dark(18, 28); })) << "no new bitmap " << picture();
    // The thumb dragged past the end of the track: 10 (the thumb at 104-109).
    app.Drag(98, 102, {{200, 102}, {300, 102}});
    ASSERT_TRUE(shows([&] { return thumb(106) && !thumb(49); })) << "no drag " << picture();
    // The repeating button held until the strip shows three repeats, then let go.
    RunCommand("xdotool mousemove --window " + id + " 40 172 mousedown 1");
    const bool repeated = shows([&] { return dark(50, 84); });
    RunCommand("xdotool mouseup 1");
    ASSERT_TRUE(repeated) << "no repeats " << picture();
    app.Click(160, 294);
    std::string log;
    std::smatch m;
    const std::regex ended("OS launcher: Morvel Controls Test ended with 0x([0-9A-F]+)");
    ASSERT_TRUE(Eventually([&] { return log = app.Log(), std::regex_search(log, m, ended); }, 60)) << app.Log();
    const uint32_t result = static_cast<uint32_t>(std::stoul(m[1].str(), nullptr, 16));
    EXPECT_EQ(result >> 16, kChecks << 8 | kSliderEnd) << std::hex << result;
    EXPECT_GE((result >> 8) & 0xFF, 3u) << std::hex << result;  // the repeats while it was held
    EXPECT_GE(result & 0xFF, 1u) << std::hex << result;         // the slider's changes on the way
}

}  // namespace
}  // namespace morvel::test
