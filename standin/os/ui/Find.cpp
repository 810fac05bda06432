// The find service's text match (UI slot 68): a text is searched for what the user typed (given in
// lower case), without regard to case, only where a word begins, as the global find matches
// records. The global find (UI slot 64): a dialog takes what to find, every application is sent the
// find launch code with the find-parameter record, and each draws its results on the lines of the
// results box (its header with 65, each match at the bounds 66 gives after saving it with system
// slot 240); a tap on a match line fills the caller's go-to record with that match.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/FourCC.h"
#include "common/module/SystemCalls.h"
#include "common/module/UiSlots.h"
#include "standin/os/SlotRegistration.h"
#include "standin/os/ui/UiDialog.h"
#include "standin/os/ui/UiForm.h"

namespace vantor::os::ui {
namespace {

bool WordStart(const char* text, size_t at) {
    return at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]));
}

// True when `find` begins a word of `text`; *position gets where (0 when there is no match).
uint8_t StandinFindStrInStr(const char* text, const char* find, uint16_t* position) {
    if (position) *position = 0;
    if (!text || !find || !*find) return 0;
    const size_t length = strnlen(text, 0xFFFF), wanted = strnlen(find, 0xFFFF);
    for (size_t at = 0; at + wanted <= length; ++at) {
        if (!WordStart(text, at)) continue;
        size_t i = 0;
        while (i < wanted && std::tolower(static_cast<unsigned char>(text[at + i])) ==
                                 std::tolower(static_cast<unsigned char>(find[i])))
            ++i;
        if (i < wanted) continue;
        if (position) *position = static_cast<uint16_t>(at);
        return 1;
    }
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(Ui, uislot::FindStrInStr, StandinFindStrInStr)


// The find-parameter record as the OS keeps it (308 bytes).
struct FindParams {
    uint16_t dbAccesMode;
    uint16_t recordNum;
    uint8_t more;
    char strAsTyped[17];
    char strToFind[17];
    uint8_t reserved1;
    uint16_t numMatches;
    uint16_t lineNumber;
    uint8_t continuation;
    uint8_t searchedCaller;
    uint16_t reserved46;
    uint32_t callerAppDbID;
    uint32_t appDbID;
    uint8_t newSearch;
    uint8_t reserved57[3];
    uint8_t searchState[32];
    uint8_t matches[216];
};
static_assert(sizeof(FindParams) == 308);
static_assert(offsetof(FindParams, numMatches) == 40 && offsetof(FindParams, callerAppDbID) == 48 &&
              offsetof(FindParams, newSearch) == 56 && offsetof(FindParams, searchState) == 60);

// The go-to record that Find fills for a chosen match (20 bytes; the custom word at 14 is not
// aligned, so the record is written field by field).
struct FindTarget {
    uint8_t bytes[20];
};
template <typename T>
void PutAt(FindTarget* t, size_t at, T v) {
    std::memcpy(t->bytes + at, &v, sizeof v);
}

struct Match {
    uint16_t line;
    uint32_t dbID;
    uint16_t recordNum, matchPos, matchFieldNum;
    uint32_t matchCustom;
};

constexpr Rect kFindBox{0, 14, 160, 146};
constexpr int16_t kLinesTop = kFindBox.y + 16;
constexpr uint16_t kMaxLines = 9, kMaxMatches = 12, kLaunchCmdFind = 1, kAppStop = 22;

// The matches saved by the applications during a search.
struct FindSession {
    std::mutex mutex;
    std::vector<Match> matches;
};
FindSession& Session() {
    static FindSession s;
    return s;
}

bool CheckParams(const FindParams* p) { return p && p->lineNumber <= 0x7FFF; }

// Bounds of the line the application draws next.
void StandinFindGetLineBounds(const void* record, NativeUiRect* r) {
    const auto* params = static_cast<const FindParams*>(record);
    if (!r) return;
    const uint16_t line = CheckParams(params) ? std::min<uint16_t>(params->lineNumber, kMaxLines) : 0;
    *r = NativeUiRect{2, static_cast<int16_t>(kLinesTop + line * kLineHeight), 156, kLineHeight};
}
VANTOR_OS_LIBRARY_SLOT(Ui, uislot::FindGetLineBounds, StandinFindGetLineBounds)

// An application's header line, drawn inverted on the next line; true (and "more") when the box
// is full.
uint8_t StandinFindDrawHeader(void* record, const char* title) {
    auto* params = static_cast<FindParams*>(record);
    if (!CheckParams(params)) return 1;
    if (params->lineNumber >= kMaxLines) {
        params->more = 1;
        return 1;
    }
    const Rect r{2, static_cast<int16_t>(kLinesTop + params->lineNumber * kLineHeight), 156, kLineHeight};
    FillRect(r, kBlack);
    if (title) DrawText(static_cast<int16_t>(r.x + 2), static_cast<int16_t>(r.y + 1), title, strnlen(title, 25), kWhite, kBlack);
    ++params->lineNumber;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(Ui, uislot::FindDrawHeader, StandinFindDrawHeader)

// A match on the next line (the application draws it there and counts the line); true (and
// "more") when the box is full.
uint8_t StandinFindSaveMatch(void* record, uint16_t recordNum, uint16_t pos, uint16_t fieldNum,
                             uint32_t custom, uint16_t /*cardNo*/, uint32_t dbID) {
    auto* params = static_cast<FindParams*>(record);
    if (!CheckParams(params)) return 1;
    std::lock_guard lock(Session().mutex);
    if (params->lineNumber >= kMaxLines || params->numMatches >= kMaxMatches) {
        params->more = 1;
        return 1;
    }
    Session().matches.push_back(Match{params->lineNumber, dbID, recordNum, pos, fieldNum, custom});
    ++params->numMatches;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FindSaveMatch, StandinFindSaveMatch)

// What to find: typed into an entry line, "OK" searches and "Cancel" does not.
bool AskWhatToFind(std::string* text) {
    static constexpr char kTitle[] = "Find";
    DialogDraw(kDialogBox, kTitle, sizeof kTitle - 1);
    DrawText(6, static_cast<int16_t>(kDialogBox.y + 17), "Find:", 5, kBlack, kWhite);
    const Rect line{40, static_cast<int16_t>(kDialogBox.y + 17), 110, 10};
    const Rect ok = DialogButton(6, static_cast<int16_t>(kDialogBox.y + kDialogBox.h - 16), "OK", 2);
    const Rect cancel = DialogButton(static_cast<int16_t>(ok.x + ok.w + 6), ok.y, "Cancel", 6);
    auto drawLine = [&] {
        FillRect(line, kWhite);
        DrawText(line.x, line.y, text->data(), text->size(), kBlack, kWhite);
        DrawLine(line.x, static_cast<int16_t>(line.y + 9), static_cast<int16_t>(line.x + line.w - 1),
                 static_cast<int16_t>(line.y + 9), kBlack);
    };
    drawLine();
    for (;;) {
        SysEventType e{};
        OsCall<syssig::EvtGetEvent>(sysslot::EvtGetEvent, &e, int32_t{-1});
        if (e.eType == kAppStop) {
            PostEvent(e);
            return false;
        }
        if (e.eType == kKeyDown) {
            uint16_t c;
            std::memcpy(&c, e.data, 2);
            if (c == 8 && !text->empty()) text->pop_back();
            else if (c >= 0x20 && c < 0x7F && text->size() < 16) text->push_back(static_cast<char>(c));
            else if (c == 0x0A) return !text->empty();
            drawLine();
            continue;
        }
        if (e.eType != kPenDown) continue;
        const int16_t x = ScreenToUi(e.screenX), y = ScreenToUi(e.screenY);
        if (ok.Contains(x, y) && !text->empty()) return true;
        if (cancel.Contains(x, y)) return false;
    }
}

// The global find: every application database is sent the find launch code (the caller's
// first); a tap on a match line fills `target` and ends the find, "Cancel" ends it leaving
// `target` as it was. Without a target nothing is shown.
void StandinFind(void* record) {
    auto* target = static_cast<FindTarget*>(record);
    if (!target) return;  // nowhere to put what the user would choose
    std::string text;
    if (!AskWhatToFind(&text)) {
        PostFormUpdate();
        return;
    }
    FindParams params{};
    std::memcpy(params.strAsTyped, text.data(), text.size());
    for (size_t i = 0; i < text.size(); ++i)
        params.strToFind[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    params.newSearch = 1;
    uint16_t card = 0;
    uint32_t caller = 0;
    OsCall<void(uint16_t*, uint32_t*)>(sysslot::SysCurAppDatabase, &card, &caller);
    params.callerAppDbID = caller;
    std::vector<uint32_t> apps;
    if (caller) apps.push_back(caller);
    const uint16_t count = OsCall<uint16_t(uint16_t)>(sysslot::DmNumDatabases, uint16_t{0});
    for (uint16_t i = 0; i < count; ++i) {
        const uint32_t id = OsCall<uint32_t(uint16_t, uint16_t)>(sysslot::DmGetDatabase, uint16_t{0}, i);
        uint32_t type = 0;
        if (!id || id == caller ||
            OsCall<uint16_t(uint32_t, char*, uint16_t*, uint16_t*, uint32_t*, uint32_t*, uint32_t*)>(
                sysslot::DmDatabaseInfoByID, id, nullptr, nullptr, nullptr, nullptr, &type, nullptr) ||
            type != FourCC("appl"))
            continue;
        apps.push_back(id);
    }
    {
        std::lock_guard lock(Session().mutex);
        Session().matches.clear();
    }
    static constexpr char kTitle[] = "Find Results";
    DialogDraw(kFindBox, kTitle, sizeof kTitle - 1);
    const Rect cancel = DialogButton(6, static_cast<int16_t>(kFindBox.y + kFindBox.h - 16), "Cancel", 6);
    for (uint32_t app : apps) {
        if (params.more || params.lineNumber >= kMaxLines) break;
        params.appDbID = app;
        params.searchedCaller = app == caller;
        params.recordNum = 0;
        params.continuation = 0;
        uint32_t result = 0;
        OsCall<uint16_t(uint32_t, uint16_t, void*, uint32_t*)>(sysslot::SysAppLaunchPlugin, app, kLaunchCmdFind,
                                                               static_cast<void*>(&params), &result);
        params.newSearch = 0;
    }
    std::vector<Match> matches;
    {
        std::lock_guard lock(Session().mutex);
        matches.swap(Session().matches);
    }
    for (;;) {
        SysEventType e{};
        OsCall<syssig::EvtGetEvent>(sysslot::EvtGetEvent, &e, int32_t{-1});
        if (e.eType == kAppStop) {
            PostEvent(e);
            break;
        }
        if (e.eType != kPenDown) continue;
        const int16_t x = ScreenToUi(e.screenX), y = ScreenToUi(e.screenY);
        if (cancel.Contains(x, y)) break;
        const int line = y >= kLinesTop ? (y - kLinesTop) / kLineHeight : -1;
        const auto chosen = std::find_if(matches.begin(), matches.end(), [&](const Match& m) { return m.line == line; });
        if (x < 2 || x >= 158 || chosen == matches.end()) continue;
        if (target) {
            std::memset(target->bytes, 0, sizeof target->bytes);
            PutAt(target, 0, static_cast<int16_t>(text.size()));
            PutAt(target, 4, chosen->dbID);
            PutAt(target, 8, chosen->recordNum);
            PutAt(target, 10, chosen->matchPos);
            PutAt(target, 12, chosen->matchFieldNum);
            PutAt(target, 14, chosen->matchCustom);
        }
        break;
    }
    PostFormUpdate();
}
VANTOR_OS_LIBRARY_SLOT(Ui, uislot::Find, StandinFind)

}  // namespace
}  // namespace vantor::os::ui
