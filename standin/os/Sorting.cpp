// Sorting and searching arrays with the caller's compare function (system slots 557, 533, 505)
// and the random number generator (558).
//
// The compare function gets pointers to two elements of the array (or, when searching, the key
// and an element) and the caller's value, and answers below, at or above 0. Elements are swapped
// in place byte by byte, so that the function only ever sees the array's own elements.
#include <cstddef>
#include <mutex>
#include <utility>

#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

using CompareProc = int16_t (*)(void* a, void* b, int32_t other);

struct Array {
    uint8_t* base;
    uint32_t width;
    CompareProc compare;
    int32_t other;

    void* At(uint32_t i) const { return base + static_cast<size_t>(i) * width; }
    int16_t Compare(uint32_t i, uint32_t j) const { return compare(At(i), At(j), other); }
    void Swap(uint32_t i, uint32_t j) const {
        if (i == j) return;
        uint8_t *a = base + static_cast<size_t>(i) * width, *b = base + static_cast<size_t>(j) * width;
        for (uint32_t k = 0; k < width; ++k) std::swap(a[k], b[k]);
    }
};

// Stable: an element moves only past greater ones.
void InsertionSort(const Array& a, uint32_t first, uint32_t count) {
    for (uint32_t i = first + 1; i < first + count; ++i)
        for (uint32_t j = i; j > first && a.Compare(j - 1, j) > 0; --j) a.Swap(j - 1, j);
}

// Quicksort on [first, first + count): the median of three is the pivot, kept at `first` while the
// rest is partitioned; the smaller side is sorted by recursion, so the depth stays logarithmic.
void QuickSort(const Array& a, uint32_t first, uint32_t count) {
    while (count > 8) {
        const uint32_t last = first + count - 1, mid = first + count / 2;
        if (a.Compare(mid, first) < 0) a.Swap(mid, first);
        if (a.Compare(last, first) < 0) a.Swap(last, first);
        if (a.Compare(last, mid) < 0) a.Swap(last, mid);
        a.Swap(first, mid);  // the median to the front
        uint32_t i = first + 1, j = last;
        for (;;) {
            while (i <= j && a.Compare(i, first) < 0) ++i;
            while (j >= i && a.Compare(j, first) > 0) --j;
            if (i >= j) break;
            a.Swap(i++, j--);
        }
        a.Swap(first, j);  // the pivot to its place
        const uint32_t left = j - first, right = last - j;
        if (left < right) {
            QuickSort(a, first, left);
            first = j + 1;
            count = right;
        } else {
            QuickSort(a, j + 1, right);
            count = left;
        }
    }
    InsertionSort(a, first, count);
}

void StandinSysQSort(void* base, uint16_t count, uint16_t width, CompareProc compare, int32_t other) {
    if (!base || !compare || width == 0 || count < 2) return;
    QuickSort(Array{static_cast<uint8_t*>(base), width, compare, other}, 0, count);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SysQSort, StandinSysQSort)

void StandinSysInsertionSort(void* base, uint16_t count, uint16_t width, CompareProc compare, int32_t other) {
    if (!base || !compare || width == 0 || count < 2) return;
    InsertionSort(Array{static_cast<uint8_t*>(base), width, compare, other}, 0, count);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SysInsertionSort, StandinSysInsertionSort)

// Searches a sorted array for `key`: true when an element compares equal, with its index in
// *position (with findFirst, the first of several equal ones); otherwise false, with the index at
// which the key would be inserted.
uint8_t StandinSysBinarySearch(const void* base, uint16_t count, uint16_t width, CompareProc compare,
                               const void* key, int32_t other, int32_t* position, uint8_t findFirst) {
    uint32_t low = 0, high = (base && compare && width) ? count : 0;
    bool found = false;
    auto* bytes = static_cast<uint8_t*>(const_cast<void*>(base));
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        const int16_t order = compare(const_cast<void*>(key), bytes + static_cast<size_t>(mid) * width, other);
        if (order > 0) {
            low = mid + 1;
        } else if (order < 0) {
            high = mid;
        } else {
            found = true;
            if (!findFirst) {
                low = mid;
                break;
            }
            high = mid;
        }
    }
    if (position) *position = static_cast<int32_t>(low);
    return found;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SysBinarySearch, StandinSysBinarySearch)

// A linear congruential generator; a non-zero seed starts a new sequence. Values are 0-0x7FFF.
std::mutex gRandomLock;
uint32_t gRandomState = 1;

uint16_t StandinSysRandom(int32_t seed) {
    std::lock_guard lock(gRandomLock);
    if (seed != 0) gRandomState = static_cast<uint32_t>(seed);
    gRandomState = gRandomState * 1103515245u + 12345u;
    return static_cast<uint16_t>((gRandomState >> 16) & 0x7FFF);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SysRandom, StandinSysRandom)

}  // namespace
}  // namespace vantor::os
