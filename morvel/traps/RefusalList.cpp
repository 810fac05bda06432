/*
 * Keeps a per-emulator list of refusal records, loaded from a big-endian resource image, and
 * answers whether a database must be refused. RefusalListLoad replaces any earlier list and
 * RefusalListFree drops it. RefusalListRefuses expects the list sorted by creator and checks it
 * against the database's own type, creator, version and creation date.
 */
#include "morvel/traps/RefusalList.h"

#include <algorithm>

#include "common/BigEndian.h"
#include "common/module/SystemCalls.h"
#include "morvel/glue/MorvelCommon.h"

namespace morvel {

bool RefusalListLoad(EmulState* g, const uint8_t* image, uint32_t size) {
    // Freeing first means an empty or failed load leaves no list behind.
    RefusalListFree(g);
    if (!image || size < 4) return true;
    // The word count may claim more than the resource holds: take what is there.
    uint32_t words = std::min<uint32_t>(vantor::ReadBE16(image + 2), (size - 4) / 4);
    // The integer division drops a trailing partial record.
    uint32_t count = words * 4 / sizeof(RefusalRecord);
    if (count == 0) return true;
    auto* records = static_cast<RefusalRecord*>(PrivateNew(count * sizeof(RefusalRecord)));
    // Only a failed allocation answers false; a null, short or empty image loads an empty list and
    // answers true.
    if (!records) return false;
    vantor::sys::MemPtrSetOwner(records, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = image + 4 + i * sizeof(RefusalRecord);
        records[i] = {vantor::ReadBE32(r), vantor::ReadBE32(r + 4), vantor::ReadBE32(r + 8)};
    }
    g->resHookCopy = records;
    g->resHookCount = count;
    return true;
}

void RefusalListFree(EmulState* g) {
    PrivateFree(g->resHookCopy);
    g->resHookCopy = nullptr;
    g->resHookCount = 0;
}

bool RefusalListRefuses(const EmulState* g, uint32_t dbID) {
    // Only IDs with the top bit set are checked, and a failed info lookup below also means no
    // refusal.
    if (!g || !(dbID & 0x80000000u) || g->resHookCount == 0) return false;
    uint16_t version = 0;
    uint32_t created = 0, type = 0, creator = 0;
    if (vantor::sys::DmDatabaseInfoByID(dbID, nullptr, nullptr, &version, &created, &type, &creator) != 0)
        return false;
    const auto* begin = static_cast<const RefusalRecord*>(g->resHookCopy);
    const auto* end = begin + g->resHookCount;
    // lower_bound needs the records sorted by ascending creator; the loop then scans every record
    // of that creator.
    const auto* r = std::lower_bound(begin, end, creator,
                                     [](const RefusalRecord& rec, uint32_t c) { return rec.creator < c; });
    for (; r != end && r->creator == creator; ++r) {
        if (r->type != type) continue;
        // The low two bits of limit choose the test. Mode 0 compares the version with the top 16
        // bits, so 0x00030000 refuses versions 0 to 3. Mode 3 compares the creation date with
        // limit with those bits cleared. Modes 1 and 2 never refuse.
        switch (r->limit & 3) {
            case 0:
                if (version <= (r->limit >> 16)) return true;
                break;
            case 3:
                if (created <= (r->limit & ~3u)) return true;
                break;
            default: break;
        }
    }
    return false;
}

}  // namespace morvel
