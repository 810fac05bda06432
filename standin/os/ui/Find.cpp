// The find service's text match (UI slot 68): a text is searched for what the user typed (given in
// lower case), without regard to case, only where a word begins, as the global find matches
// records. The find dialog itself and its result lines (UI slots 64-66) are not offered.
#include <cctype>
#include <cstring>

#include "common/module/UiSlots.h"
#include "standin/os/SlotRegistration.h"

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

}  // namespace
}  // namespace vantor::os::ui
