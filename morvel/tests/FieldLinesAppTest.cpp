// A 68K application that reads a multi-line field's line information (AccessorDispatch selector 1)
// after inserting a text that wraps, inserting a line end, scrolling, deleting, resizing the field,
// undoing, freeing the field's memory and taking typed keys, end to end on the stand-in UI library:
// every line the field shows answers where it starts and how long it is, as the field lays its
// text out at that moment; lines it does not show, and a field without a line table, answer
// false; the current font is left as it was. In process, and in kez-host under Xvfb with keys
// typed by xdotool. The application holds the expected lines (FieldLinesApp.c) and answers which
// steps held and the first answer that differed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "M68kTestKit.h"
#include "common/module/UiSlots.h"

namespace morvel::test {
namespace {

using vantor::os::Library;

constexpr uint16_t kPenDown = 1, kKeyDown = 4;
// All eight steps held and no answer differed.
constexpr uint32_t kAllHeld = 0xFF000000;

using FieldLinesAppTest = UiAppTest;

TEST_F(FieldLinesAppTest, LineStartsAndLengthsFollowEditsScrollingAndResizing) {
    InstallApp(MORVEL_FIELD_LINES_APP ".vrx");
    int drawn = 0;
    vantor::os::OnCall(Library::Ui, vantor::uislot::FrmDrawForm, [&](const vantor::os::SlotCall&) {
        if (++drawn > 1) return 0u;
        for (uint16_t c : {uint16_t{'h'}, uint16_t{'i'}}) PostEvent(kKeyDown, c);
        PostEvent(kPenDown, 0, 80, 147);  // Done
        return 0u;
    });
    const uint32_t result = RunApp();
    EXPECT_EQ(result, kAllHeld) << std::hex << result;
    EXPECT_TRUE(Reports().empty()) << ::testing::PrintToString(Reports());
}

// ---- the same application in kez-host, under Xvfb ----

TEST(FieldLinesAppWindow, TypedKeysReachTheFieldsLineTable) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    KezHostApp app(MORVEL_FIELD_LINES_APP ".vrx", "Morvel Field Lines Test", "", 780, 60);
    const std::string& id = app.window;
    ASSERT_FALSE(id.empty());

    // On the 320 x 320 screen (two pixels a unit): the Done button's frame, and the field's first
    // line (10, 20) right of where the insertion point stands in the empty field: clear until the
    // keys are there.
    std::string dump;
    auto shows = [&](auto what) { return Eventually([&] { return (dump = DumpWindow(id)), what(); }, 60); };
    auto fieldInk = [&] { return AnyDarkPixel(dump, 24, 42, 80, 58); };
    ASSERT_TRUE(shows([&] { return AnyDarkPixel(dump, 120, 280, 200, 308) && !fieldInk(); }))
        << "no form with an empty field " << app.Keep(dump);
    RunCommand("xdotool key --window " + id + " h i");
    ASSERT_TRUE(shows(fieldInk)) << "no text in the field " << app.Keep(dump);
    app.Click(160, 294);
    char ended[96];
    std::snprintf(ended, sizeof ended, "OS launcher: Morvel Field Lines Test ended with 0x%X", kAllHeld);
    EXPECT_TRUE(Eventually([&] { return app.Log().find(ended) != std::string::npos; }, 60)) << app.Log();
}

}  // namespace
}  // namespace morvel::test
