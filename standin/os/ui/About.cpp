// The stand-in UI library's about box (UI slot 0): the application of that creator named, with its
// version (its 'tver' 1000 resource) when it has one, in a box with an "OK" button that closes it.
// A creator no application has shows nothing (a trace line says so).
#include <algorithm>
#include <cstring>
#include <string>

#include "common/FourCC.h"
#include "common/module/SystemCalls.h"
#include "common/module/UiSlots.h"
#include "standin/os/SlotRegistration.h"
#include "standin/os/ui/UiDialog.h"
#include "standin/os/ui/UiForm.h"

namespace vantor::os::ui {
namespace {

// An event of this type closes the box early and is posted back to the queue, so the application's
// own event loop still receives it.
constexpr uint16_t kAppStop = 22;

// The name and version of the application database of `creator`; false when there is none.
bool FindApplication(uint32_t creator, std::string* name, std::string* version) {
    // Databases are checked by index from 0 to count-1, and the first application database whose
    // creator matches ends the search.
    const uint16_t count = OsCall<uint16_t(uint16_t)>(sysslot::DmNumDatabases, uint16_t{0});
    for (uint16_t i = 0; i < count; ++i) {
        const uint32_t id = OsCall<uint32_t(uint16_t, uint16_t)>(sysslot::DmGetDatabase, uint16_t{0}, i);
        // The buffer is zeroed and the name is read with strnlen bounded by its size, so an
        // unterminated name still stops within the 32 bytes.
        char text[32] = {};
        uint32_t type = 0, dbCreator = 0;
        // A null id, a nonzero (failing) result from the info call, or a type or creator mismatch
        // moves on to the next index.
        if (!id ||
            OsCall<uint16_t(uint32_t, char*, uint16_t*, uint16_t*, uint32_t*, uint32_t*, uint32_t*)>(
                sysslot::DmDatabaseInfoByID, id, text, nullptr, nullptr, nullptr, &type, &dbCreator) ||
            type != FourCC("appl") || dbCreator != creator)
            continue;
        *name = std::string(text, strnlen(text, sizeof text));
        const uint32_t ref = OsCall<uint32_t(uint32_t, uint16_t)>(sysslot::DmOpenDatabaseByID, id, uint16_t{1});
        // A database that fails to open gives 0xFFFF, the same value as a missing resource, so the
        // name is still returned but without a version.
        const uint16_t at = ref ? OsCall<uint16_t(uint32_t, uint32_t, uint16_t, void*)>(sysslot::DmFindResource, ref,
                                                                                        FourCC("tver"), uint16_t{1000},
                                                                                        nullptr)
                                : 0xFFFF;
        if (at != 0xFFFF) {
            void* h = OsCall<void*(uint32_t, uint16_t)>(sysslot::DmGetResourceIndex, ref, at);
            const auto* p = h ? static_cast<const char*>(OsCall<void*(void*)>(sysslot::MemHandleLock, h)) : nullptr;
            // The version text is bounded by the handle's size, and the handle is unlocked only
            // when the lock succeeded.
            if (p) {
                *version = std::string(p, strnlen(p, OsCall<uint32_t(void*)>(sysslot::MemHandleSize, h)));
                OsCall<uint16_t(void*)>(sysslot::MemHandleUnlock, h);
            }
        }
        // The database is closed only if it was opened, before returning true.
        if (ref) OsCall<uint16_t(uint32_t)>(sysslot::DmCloseDatabase, ref);
        return true;
    }
    return false;
}

void StandinAbtShowAbout(uint32_t creator) {
    std::string name, version;
    if (!FindApplication(creator, &name, &version)) {
        OsCall<syssig::SysTrace>(sysslot::SysTrace, uint32_t{0}, "standin/os: no application to show about: 0x%08X",
                                 creator);
        return;
    }
    const std::string title = "About " + name;
    // The title, the name and the version line are each cut to 25 characters; for example, a
    // 22-character name makes a 28-character title that shows 25, while the name line shows all
    // 22.
    DialogDraw(kDialogBox, title.data(), std::min<size_t>(title.size(), 25));
    DrawText(6, static_cast<int16_t>(kDialogBox.y + 17), name.data(), std::min<size_t>(name.size(), 25), kBlack, kWhite);
    if (!version.empty()) {
        const std::string line = "Version " + version;
        DrawText(6, static_cast<int16_t>(kDialogBox.y + 17 + kLineHeight), line.data(), std::min<size_t>(line.size(), 25),
                 kBlack, kWhite);
    }
    // The button's rectangle is kept for hit-testing taps in the loop below.
    const Rect ok = DialogButton(6, static_cast<int16_t>(kDialogBox.y + kDialogBox.h - 16), "OK", 2);
    for (;;) {
        SysEventType e{};
        OsCall<syssig::EvtGetEvent>(sysslot::EvtGetEvent, &e, int32_t{-1});
        if (e.eType == kAppStop) {
            PostEvent(e);
            break;
        }
        // Pen coordinates are converted to UI units before the test, and every other event is
        // dropped.
        if (e.eType == kPenDown && ok.Contains(ScreenToUi(e.screenX), ScreenToUi(e.screenY))) break;
    }
    // On either way out, a form update is queued so the form under the box is drawn again.
    PostFormUpdate();
}
VANTOR_OS_LIBRARY_SLOT(Ui, uislot::UiEntry0, StandinAbtShowAbout)

}  // namespace
}  // namespace vantor::os::ui
