// The global find: what to find is typed into its dialog, every application database is sent the
// find launch code with the find-parameter record (here a native stand-in for the 68K
// environment's entry answers it as an application would: a header, then each match saved and
// drawn on its line), and a tap on a match line fills the caller's go-to record.
#include <cstring>
#include <string>
#include <vector>

#include "common/FourCC.h"
#include "common/module/NativeUi.h"
#include "common/module/SystemCalls.h"
#include "common/module/UiSlots.h"
#include "standin/os/StandinTest.h"

namespace vantor::os {
namespace {

namespace ui = uislot;

struct FindParams {
    uint16_t dbAccesMode, recordNum;
    uint8_t more;
    char strAsTyped[17], strToFind[17];
    uint8_t reserved1;
    uint16_t numMatches, lineNumber;
    uint8_t continuation, searchedCaller;
    uint16_t reserved46;
    uint32_t callerAppDbID, appDbID;
    uint8_t newSearch, reserved57[3], searchState[32], matches[216];
};
static_assert(sizeof(FindParams) == 308);

struct Seen {
    std::vector<uint16_t> codes;
    std::string typed, toFind;
    uint32_t app = 0;
} seen;

// An application that finds records 3 and 5 of its own: its header, then each match.
uint32_t FindingApp(uint16_t code, void* param, uint16_t) {
    seen.codes.push_back(code);
    if (code != 1 || !param) return 0;
    auto* p = static_cast<FindParams*>(param);
    seen.typed = p->strAsTyped;
    seen.toFind = p->strToFind;
    seen.app = p->appDbID;
    if (Ui<uint8_t(FindParams*, const char*)>(ui::FindDrawHeader, p, "Memos")) return 0;
    for (uint16_t record : {uint16_t{3}, uint16_t{5}}) {
        if (Sys<uint8_t(FindParams*, uint16_t, uint16_t, uint16_t, uint32_t, uint16_t, uint32_t)>(
                sysslot::FindSaveMatch, p, record, uint16_t{2}, uint16_t{1}, 0x1234u, uint16_t{0}, p->appDbID))
            break;
        NativeUiRect r{};
        Ui<void(FindParams*, NativeUiRect*)>(ui::FindGetLineBounds, p, &r);
        ++p->lineNumber;
    }
    return 0;
}

void Queue(uint16_t type, uint16_t character, int16_t x = 0, int16_t y = 0) {
    SysEventType e{};
    e.eType = type;
    e.screenX = x;
    e.screenY = y;
    std::memcpy(e.data, &character, 2);
    Sys<void(SysEventType*)>(sysslot::EvtAddEventToQueue, &e);
}

class UiFindTest : public StandinTest {
  protected:
    void SetUp() override {
        StandinTest::SetUp();
        seen = Seen{};
        ASSERT_EQ(Sys<syssig::DmCreateDatabaseNamed>(sysslot::DmCreateDatabaseNamed, uint16_t{0}, "Memo App",
                                                     FourCC("memo"), FourCC("appl"), uint8_t{1}),
                  0);
        app_ = Sys<syssig::DmFindDatabaseByNameCreatorType>(sysslot::DmFindDatabaseByNameCreatorType, "Memo App",
                                                            FourCC("memo"), FourCC("appl"));
        const uint32_t db = Sys<syssig::DmOpenDatabaseByID>(sysslot::DmOpenDatabaseByID, app_, uint16_t{3});
        ASSERT_NE(Sys<syssig::DmNewResource>(sysslot::DmNewResource, db, FourCC("code"), uint16_t{1}, 4u), nullptr);
        Sys<syssig::DmCloseDatabase>(sysslot::DmCloseDatabase, db);
        SetEmulatorEntry(FindingApp);
    }
    void TearDown() override {
        SetEmulatorEntry(nullptr);
        StandinTest::TearDown();
    }
    uint32_t app_ = 0;
};

// Its dialog's OK stands at (6, 142), Cancel at (34, 142); the result lines from y 30, 11 high.
TEST_F(UiFindTest, TheApplicationsMatchesAreListedAndATapGoesToOne) {
    for (char c : std::string("Me")) Queue(4, static_cast<uint8_t>(c));
    Queue(1, 0, 10, 146);
    Queue(1, 0, 60, 30 + 2 * 11 + 5);  // the second match, under the header and the first
    uint8_t target[20] = {};
    Ui<void(void*)>(ui::Find, target);
    EXPECT_EQ(seen.codes, std::vector<uint16_t>{1});
    EXPECT_EQ(seen.typed, "Me");
    EXPECT_EQ(seen.toFind, "me");
    EXPECT_EQ(seen.app, app_);
    int16_t length;
    uint32_t dbID, custom;
    uint16_t record, position, field;
    std::memcpy(&length, target, 2);
    std::memcpy(&dbID, target + 4, 4);
    std::memcpy(&record, target + 8, 2);
    std::memcpy(&position, target + 10, 2);
    std::memcpy(&field, target + 12, 2);
    std::memcpy(&custom, target + 14, 4);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(dbID, app_);
    EXPECT_EQ(record, 5);
    EXPECT_EQ(position, 2);
    EXPECT_EQ(field, 1);
    EXPECT_EQ(custom, 0x1234u);
    EXPECT_EQ(PendingEvents(), 0u);
}

TEST_F(UiFindTest, CancelSearchesNothingAndATapBesideTheMatchesLeavesTheTarget) {
    Queue(1, 0, 10, 146);  // OK with nothing typed: not taken
    Queue(1, 0, 40, 146);  // Cancel
    uint8_t target[20];
    std::memset(target, 0xAB, sizeof target);
    Ui<void(void*)>(ui::Find, target);
    EXPECT_TRUE(seen.codes.empty());

    Queue(4, 'x');
    Queue(1, 0, 10, 146);
    Queue(1, 0, 60, 30 + 5);          // the header: no match there
    Queue(1, 0, 60, 30 + 6 * 11 + 5);  // an empty line
    Queue(1, 0, 10, 148);              // the results' Cancel
    Ui<void(void*)>(ui::Find, target);
    EXPECT_EQ(seen.codes, std::vector<uint16_t>{1});
    for (uint8_t b : target) ASSERT_EQ(b, 0xAB);
    EXPECT_EQ(PendingEvents(), 0u);
}

// The about box of an application by its creator waits for its OK; a creator no application has
// shows nothing.
TEST_F(UiFindTest, TheAboutBoxWaitsForOkAndNeedsAnApplication) {
    Queue(1, 0, 100, 120);  // beside OK
    Queue(1, 0, 10, 146);   // OK
    Ui<void(uint32_t)>(ui::UiEntry0, FourCC("memo"));
    EXPECT_EQ(PendingEvents(), 0u);
    Queue(1, 0, 10, 146);
    Ui<void(uint32_t)>(ui::UiEntry0, FourCC("none"));
    EXPECT_EQ(PendingEvents(), 1u);
    EXPECT_TRUE(seen.codes.empty());
}

}  // namespace
}  // namespace vantor::os
