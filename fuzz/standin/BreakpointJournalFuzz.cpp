// The breakpoint journal as a boot reads it back from the storage: the input is the journal's
// record (any size), beside a code resource that holds TRAP #0 words. The boot's replay may put
// back only a word that an entry's database, resource and offset name and that holds TRAP #0, never
// outside the resource, and it must remove the journal whatever the record holds.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/BigEndian.h"
#include "common/BreakpointJournal.h"
#include "common/module/SystemSlots.h"
#include "standin/os/BreakpointJournal.h"
#include "standin/os/DatabaseStore.h"
#include "standin/os/StandinOs.h"

namespace {

using namespace vantor;

template <typename Sig, typename... A>
auto Sys(uint16_t slot, A... args) {
    return reinterpret_cast<Sig*>(os::SystemTable()[slot])(args...);
}

constexpr uint32_t kCodeSize = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    // The code: TRAP #0 in every other word, so that entries can name words that hold it.
    const uint32_t app = os::AddDatabase("Fuzzed App", FourCC("appl"), FourCC("FzAp"), 1);
    std::vector<uint8_t> code(kCodeSize);
    for (uint32_t i = 0; i < kCodeSize; i += 2) WriteBE16(&code[i], (i & 2) ? kJournalTrapWord : 0x4E71);
    void* codeHandle = os::StorageHandleCopy(code.data(), code.size());
    os::ChangeDatabase(app, [&](os::DatabaseEntry& db) {
        db.attributes |= kResDbAttrResource;
        db.resources.push_back({FourCC("code"), 1, codeHandle});
    });
    const uint32_t journal =
        os::AddDatabase(kBreakpointJournalName, kBreakpointJournalType, kBreakpointJournalCreator, 1);
    if (size) {
        void* record = os::StorageHandleCopy(data, size);
        os::ChangeDatabase(journal, [&](os::DatabaseEntry& db) { db.records.push_back({record, 0, 1}); });
    }
    os::PutBackPlantedWords();
    if (os::FindDatabaseID([](const os::DatabaseEntry& db) { return db.name == kBreakpointJournalName; })) abort();
    // Only words that held TRAP #0 may have changed.
    auto* now = static_cast<const uint8_t*>(Sys<void*(void*)>(sysslot::MemHandleLock, codeHandle));
    for (uint32_t i = 0; now && i < kCodeSize; i += 2)
        if (ReadBE16(&now[i]) != ReadBE16(&code[i]) && ReadBE16(&code[i]) != kJournalTrapWord) abort();
    Sys<uint16_t(void*)>(sysslot::MemHandleUnlock, codeHandle);
    os::RemoveDatabase(app);
    return 0;
}
