// Features (system slots 265, 266, 271 and 272): 32-bit values named by creator and number.
#include <iterator>
#include <map>
#include <mutex>

#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

struct Features {
    std::mutex mutex;
    std::map<std::pair<uint32_t, uint16_t>, uint32_t> values;
};

Features& F() {
    static Features features;
    return features;
}

uint16_t StandinFtrGet(uint32_t creator, uint16_t number, uint32_t* value) {
    std::lock_guard lock(F().mutex);
    auto it = F().values.find({creator, number});
    if (it == F().values.end()) return ftrErrNoSuchFeature;
    if (value) *value = it->second;
    return 0;
}
VANTOR_OS_SLOT(FtrGet, StandinFtrGet)

uint16_t StandinFtrSet(uint32_t creator, uint16_t number, uint32_t value) {
    std::lock_guard lock(F().mutex);
    F().values[{creator, number}] = value;
    return 0;
}
VANTOR_OS_SLOT(FtrSet, StandinFtrSet)

uint16_t StandinFtrUnregister(uint32_t creator, uint16_t number) {
    std::lock_guard lock(F().mutex);
    return F().values.erase({creator, number}) ? 0 : ftrErrNoSuchFeature;
}
VANTOR_OS_SLOT(FtrUnregister, StandinFtrUnregister)

// The feature at an index of the ROM or the RAM table, in the order of creator and number. All
// features live in RAM here: the ROM table is empty. An index past the end fails, which is how a
// caller walking the table finds its end.
uint16_t StandinFtrGetByIndex(uint16_t index, uint8_t romTable, uint32_t* creator, uint16_t* number,
                              uint32_t* value) {
    std::lock_guard lock(F().mutex);
    if (romTable || index >= F().values.size()) return ftrErrNoSuchFeature;
    auto it = std::next(F().values.begin(), index);
    if (creator) *creator = it->first.first;
    if (number) *number = it->first.second;
    if (value) *value = it->second;
    return 0;
}
VANTOR_OS_SLOT(FtrGetByIndex, StandinFtrGetByIndex)

}  // namespace

void ResetFeatures() {
    std::lock_guard lock(F().mutex);
    F().values.clear();
}

}  // namespace vantor::os
