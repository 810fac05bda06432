// The system password and its hint (system slots 395-398, 409 and 410), kept among the system's
// saved preferences (the 'psys' preferences of the preference database, so they last as the
// storage does). The password itself is not kept: only a salted 64-bit digest of it, against which
// a guess is checked.
#include <algorithm>
#include <cstring>
#include <string>

#include "common/FourCC.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

constexpr uint32_t kSystemCreator = FourCC("psys");
constexpr uint16_t kPasswordID = 0x7001, kHintID = 0x7002;
constexpr size_t kMostPasswordChars = 31, kMostHintChars = 63;

// The text of a caller's string, at most `most` characters; null reads as empty.
std::string Text(const char* s, size_t most) {
    if (!s) return {};
    size_t n = 0;
    while (n < most && s[n]) ++n;
    return std::string(s, n);
}

uint64_t Digest(const std::string& password) {
    uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a over a salt and the text
    for (char c : std::string("vantor-pwd:") + password) {
        h ^= static_cast<uint8_t>(c);
        h *= 0x100000001B3ull;
    }
    return h;
}

// One system preference's bytes; empty when it is not set.
std::string Read(uint16_t id) {
    char buffer[kMostHintChars + 1] = {};
    uint16_t size = sizeof buffer;
    const auto version = OsCall<uint16_t(uint32_t, uint16_t, void*, uint16_t*, uint8_t)>(
        sysslot::PrefGetAppPreferences, kSystemCreator, id, buffer, &size, uint8_t{1});
    if (version == 0xFFFF) return {};
    return std::string(buffer, std::min<size_t>(size, sizeof buffer));
}
void Write(uint16_t id, const std::string& bytes) {
    OsCall<void(uint32_t, uint16_t, int16_t, const void*, uint16_t, uint8_t)>(
        sysslot::PrefSetAppPreferences, kSystemCreator, id, int16_t{1}, bytes.data(),
        static_cast<uint16_t>(bytes.size()), uint8_t{1});
}

uint8_t StandinPwdExists() { return !Read(kPasswordID).empty(); }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::PwdExists, StandinPwdExists)

// Whether `guess` is the password; with no password set, any guess is.
uint8_t StandinPwdVerify(const char* guess) {
    const std::string kept = Read(kPasswordID);
    if (kept.empty()) return 1;
    const uint64_t digest = Digest(Text(guess, kMostPasswordChars));
    return kept.size() == sizeof digest && std::memcmp(kept.data(), &digest, sizeof digest) == 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::PwdVerify, StandinPwdVerify)

// Sets a new password when the old one is right; an empty new one removes it.
void StandinPwdSet(const char* oldPassword, const char* newPassword) {
    if (!StandinPwdVerify(oldPassword)) return;
    const std::string text = Text(newPassword, kMostPasswordChars);
    if (text.empty()) {
        Write(kPasswordID, {});
        return;
    }
    const uint64_t digest = Digest(text);
    Write(kPasswordID, std::string(reinterpret_cast<const char*>(&digest), sizeof digest));
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::PwdSet, StandinPwdSet)

// Removes the password and its hint.
void StandinPwdRemove() {
    Write(kPasswordID, {});
    Write(kHintID, {});
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::PwdRemove, StandinPwdRemove)

// Copies the hint into `hint` (of `size` bytes, the terminator included; cut to fit).
uint16_t StandinSecGetPwdHint(char* hint, uint16_t size) {
    if (!hint || !size) return sysErrParamErr;
    const std::string text = Read(kHintID);
    const size_t n = std::min<size_t>(text.size(), size - 1u);
    std::memcpy(hint, text.data(), n);
    hint[n] = 0;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SecGetPwdHint, StandinSecGetPwdHint)

uint16_t StandinSecSetPwdHint(const char* hint) {
    Write(kHintID, Text(hint, kMostHintChars));
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SecSetPwdHint, StandinSecSetPwdHint)

}  // namespace
}  // namespace vantor::os
