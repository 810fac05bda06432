// A 68K application that chooses a category with a pop-up trigger and its list, end to end on the
// stand-in UI library: the list pops up over the trigger with the database's categories, the item
// the pen chooses becomes the category and the trigger's label, a tap beside the list changes
// nothing; an application-info block gets the names of the application's strings resource. In
// process, and in kez-host under Xvfb with xdotool, checked by the pixels shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "M68kTestKit.h"
#include "common/module/UiSlots.h"

namespace morvel::test {
namespace {

using vantor::os::Library;

constexpr uint16_t kPenDown = 1, kCtlSelect = 9, kTrigger = 1701, kDone = 1703;
constexpr uint32_t kChecks = 0x0F;  // everything that CategoryApp.c checks held

using CategoryAppTest = UiAppTest;

// In the UI grid: the trigger at 10, 20 (80 x 12); its list pops up there with a row of 11 units
// for "All", "Unfiled", "Business" and "Personal" from y 21. The events queue one after the other
// (a tap's control selection would come after the taps queued behind it), so the trigger's and
// Done's selections are queued as the controls would give them; the window test below taps them.
TEST_F(CategoryAppTest, TheTriggersListChoosesTheCategory) {
    InstallApp(MORVEL_CATEGORY_APP ".vrx");
    int drawn = 0;
    vantor::os::OnCall(Library::Ui, vantor::uislot::FrmDrawForm, [&](const vantor::os::SlotCall&) {
        if (++drawn > 1) return 0u;
        PostEvent(kCtlSelect, kTrigger);
        PostEvent(kPenDown, 0, 30, 48);  // "Business": category 1
        PostEvent(kCtlSelect, kTrigger);
        PostEvent(kPenDown, 0, 150, 100);  // beside the list: no change
        PostEvent(kCtlSelect, kDone);
        return 0u;
    });
    const uint32_t result = RunApp();
    EXPECT_EQ(result, kChecks << 24 | 1u << 16 | 1u) << std::hex << result;
    EXPECT_TRUE(Reports().empty()) << ::testing::PrintToString(Reports());
}

// ---- the same application in kez-host, under Xvfb ----

TEST(CategoryAppWindow, TheListPopsUpAndTheTapChoosesTheCategory) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    KezHostApp app(MORVEL_CATEGORY_APP ".vrx", "Morvel Category Test", "", 440, 440);
    const std::string& id = app.window;
    ASSERT_FALSE(id.empty());
    // On the 320 x 320 screen (two pixels a unit): the right edge of the popped-up list's frame.
    std::string dump;
    auto popped = [&] { return DarkPixel(dump, 2 * 89, 2 * 40); };
    auto picture = [&] { return app.Keep(dump); };
    auto shows = [&](const std::function<bool()>& what) {
        return Eventually([&] { return (dump = DumpWindow(id)), what(); }, 60);
    };
    // The form, with the trigger's label "Unfiled" (its text in the trigger) and no list.
    ASSERT_TRUE(shows([&] { return AnyDarkPixel(dump, 20, 40, 180, 64) && !popped(); })) << "no form " << picture();
    app.Click(100, 50);
    ASSERT_TRUE(shows(popped)) << "no list " << picture();
    app.Click(60, 116);  // "Personal": category 2
    ASSERT_TRUE(shows([&] { return !popped(); })) << "the list stayed " << picture();
    app.Click(160, 294);
    EXPECT_TRUE(Eventually(
        [&] { return app.Log().find("OS launcher: Morvel Category Test ended with 0xF010002") != std::string::npos; },
        60))
        << app.Log();
}

}  // namespace
}  // namespace morvel::test
