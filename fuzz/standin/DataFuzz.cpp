// What 68K callers hand the stand-in OS's data slots: file-stream calls with their names, modes,
// offsets, sizes and control operations; exchange registrations (tab-separated type lists) and the
// questions to the registry; and database images received through a read procedure or made from a
// chunk. Input: steps of a kind byte, two bytes of values and a zero-terminated text; an image step
// takes the rest of the input. Nothing may read or write outside the buffers given.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/module/SystemSlots.h"
#include "standin/os/StandinOs.h"

namespace {

using namespace vantor;

// Casts the function in the system table's entry for `slot` to the signature `Sig` and calls it
// with `args`; the table is looked up again on every call.
template <typename Sig, typename... A>
auto Sys(uint16_t slot, A... args) {
    return reinterpret_cast<Sig*>(os::SystemTable()[slot])(args...);
}

// Null is skipped, so an out-parameter the OS left as nullptr can be handed over without a check.
void FreeChunk(void* p) {
    if (p) Sys<uint16_t(void*)>(sysslot::MemChunkFree, p);
}

// A read cursor over an image: `at` is how many bytes have been handed out, and `piece` caps each
// answer.
struct Image {
    const uint8_t* bytes;
    size_t size, at, piece;
};

// Answers the smallest of the room asked, the bytes left and `piece`. For example, with 10 bytes
// left, a piece of 3 and 100 asked, it copies 3 and sets *size to 3. Once the image is used up it
// answers 0 bytes, and it always returns 0.
uint16_t ReadImage(void* data, uint32_t* size, void* user) {
    auto* image = static_cast<Image*>(user);
    size_t n = std::min<size_t>({*size, image->size - image->at, image->piece});
    std::memcpy(data, image->bytes + image->at, n);
    image->at += n;
    *size = static_cast<uint32_t>(n);
    return 0;
}
// Answers the low bit of the piece size, so an odd `a` makes this callback say 1 and an even one
// say 0.
uint8_t Replace(const char*, uint16_t, uint32_t, void* user) { return static_cast<Image*>(user)->piece & 1; }

// A received image, and the same image made from a chunk.
void Images(const uint8_t* data, size_t size, uint8_t piece) {
    // A piece of 0 would make every read answer 0 bytes; 1 keeps the reads moving.
    Image image{data, size, 0, piece ? piece : 1u};
    uint32_t id = 0;
    uint8_t reset = 0;
    using ReadProc = uint16_t (*)(void*, uint32_t*, void*);
    using DeleteProc = uint8_t (*)(const char*, uint16_t, uint32_t, void*);
    // The result, the database id and the reset flag are not looked at; only the reading of the
    // image matters here.
    Sys<uint16_t(ReadProc, DeleteProc, void*, uint32_t*, uint16_t, uint8_t*, uint8_t)>(
        sysslot::ExgDBRead, &ReadImage, &Replace, static_cast<void*>(&image), &id, uint16_t{0}, &reset, uint8_t{0});
    // A chunk of at least one byte is asked for; with an empty image the memcpy below copies
    // nothing.
    void* chunk = Sys<void*(uint32_t)>(sysslot::MemPtrNew, static_cast<uint32_t>(size ? size : 1));
    if (!chunk) return;
    std::memcpy(chunk, data, size);
    Sys<uint16_t(void*)>(sysslot::DmCreateDatabaseFromImage, chunk);
    FreeChunk(chunk);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    os::CaptureOutput(true);
    void* stream = nullptr;
    // The 512 bytes that case 2 reads into.
    std::vector<uint8_t> buffer(512);
    size_t at = 0;
    // Each step needs its three header bytes; one or two trailing bytes are ignored.
    while (at + 3 <= size) {
        const uint8_t kind = data[at], a = data[at + 1], b = data[at + 2];
        at += 3;
        // Kind 11 hands everything after the header to Images, with `a` as the piece size, and
        // ends the steps.
        if (kind % 12 == 11) {
            Images(data + at, size - at, a);
            break;
        }
        // The text is at most 256 bytes; strnlen stops at a zero or at that limit.
        const size_t end = std::min(size, at + 256);
        const auto* text = reinterpret_cast<const char*>(data + at);
        const size_t n = strnlen(text, end - at);
        const std::string value(text, n);
        // The zero is skipped only when one was found. With 256 nonzero bytes the next step starts
        // right after them.
        at += n + (n < end - at ? 1 : 0);
        uint16_t err = 0;
        // The high byte is always 0xFF and the low byte is `b`.
        const uint16_t registryKind = static_cast<uint16_t>(0xFF00 | b);
        switch (kind % 12) {
            case 0:  // open a stream (the last one is closed first)
                if (stream) Sys<uint16_t(void*)>(sysslot::FileClose, stream);
                // `a` and `b` also build the last value: a=1, b=2 gives 0x01020000. If the open
                // fails, stream stays null and the later calls get nullptr.
                stream = Sys<void*(uint16_t, const char*, uint32_t, uint32_t, uint32_t, uint16_t*)>(
                    sysslot::FileOpen, uint16_t{0}, value.c_str(), uint32_t{a}, uint32_t{b},
                    (uint32_t{a} << 24) | (uint32_t{b} << 16), &err);
                break;
            case 1:
                // The object size is `a` (0 becomes 1) and the count is the text size divided by
                // it, so size times count never exceeds the text: 10 bytes with a=3 gives 3
                // objects of 3 bytes.
                Sys<uint32_t(void*, const void*, uint32_t, uint32_t, uint16_t*)>(
                    sysslot::FileWrite, stream, value.data(), uint32_t{a ? a : 1u},
                    static_cast<uint32_t>(value.size() / (a ? a : 1u)), &err);
                break;
            case 2:  // whole objects into the buffer, never more than it holds
                // The read starts `b` bytes into the buffer and the count fits the rest: b=200,
                // a=3 gives 104 objects, 312 bytes, ending at byte 512.
                Sys<uint32_t(void*, void*, int32_t, uint8_t, uint32_t, uint32_t, uint16_t*)>(
                    sysslot::FileReadLow, stream, buffer.data(), int32_t{b}, uint8_t{0}, uint32_t{a ? a : 1u},
                    static_cast<uint32_t>((buffer.size() - b) / (a ? a : 1u)), &err);
                break;
            case 3:
                // The offset is the signed `a` times 64, from -8192 to 8128; 0xFF gives -64.
                Sys<uint16_t(void*, int32_t, uint8_t)>(sysslot::FileSeek, stream,
                                                       static_cast<int32_t>(static_cast<int8_t>(a)) * 64,
                                                       static_cast<uint8_t>(b % 5));
                break;
            case 4:
                // The length runs from -8 to 247, so negative lengths reach the call.
                Sys<uint16_t(void*, int32_t)>(sysslot::FileTruncate, stream, static_cast<int32_t>(a) - 8);
                break;
            case 5: {
                uint32_t v = 0, length = 0;
                // The low two bits of `b` pick which of the two out-pointers are passed or left
                // null; FileTell then reads the stream after the operation.
                Sys<uint16_t(uint8_t, void*, void*, uint32_t*)>(sysslot::FileControl, static_cast<uint8_t>(a % 10),
                                                                stream, b & 1 ? &v : nullptr,
                                                                b & 2 ? &length : nullptr);
                uint32_t fileSize = 0;
                Sys<uint32_t(void*, uint32_t*, uint16_t*)>(sysslot::FileTell, stream, &fileSize, &err);
                break;
            }
            case 6:
                Sys<uint16_t(uint16_t, const char*)>(sysslot::FileDelete, uint16_t{0}, value.c_str());
                break;
            case 7:
                Sys<uint16_t(uint32_t, uint16_t, const char*, const char*, uint16_t)>(
                    sysslot::ExgRegisterDatatype, uint32_t{a}, registryKind, value.c_str(), value.c_str(),
                    uint16_t{0});
                break;
            case 8: {
                uint32_t* creators = nullptr;
                uint32_t count = 0;
                char *names = nullptr, *descriptions = nullptr;
                Sys<uint16_t(uint32_t**, uint32_t*, char**, char**, uint16_t, const char*)>(
                    sysslot::ExgGetRegisteredApplications, &creators, &count, &names, &descriptions, registryKind,
                    value.c_str());
                // Writing `count` words over the array checks that the answered count fits the
                // chunk.
                if (creators) std::memset(creators, 0, 4 * count);
                FreeChunk(creators);
                FreeChunk(names);
                FreeChunk(descriptions);
                char* types = nullptr;
                uint32_t typesSize = 0;
                Sys<uint16_t(char**, uint32_t*, uint16_t)>(sysslot::ExgGetRegisteredTypes, &types, &typesSize,
                                                           registryKind);
                // The types text, with its zero, must be exactly as long as the answered size.
                if (types && std::strlen(types) + 1 != typesSize) std::abort();
                FreeChunk(types);
                break;
            }
            case 9: {
                // Sets, then reads back, the default for the same kind and text.
                Sys<uint16_t(uint32_t, uint16_t, const char*)>(sysslot::ExgSetDefaultApplication, uint32_t{a},
                                                               registryKind, value.c_str());
                uint32_t creator = 0;
                Sys<uint16_t(uint32_t*, uint16_t, const char*)>(sysslot::ExgGetDefaultApplication, &creator,
                                                                registryKind, value.c_str());
                break;
            }
            case 10: {  // the application a socket named and typed by the text goes to
                alignas(4) uint8_t socket[64] = {};
                const char* p = value.c_str();
                // The text's pointer goes at offset 56 or 60 of the socket record, chosen by the
                // low bit of `b`.
                std::memcpy(socket + (b & 1 ? 56 : 60), &p, sizeof p);
                char description[8];
                uint32_t creator = 0;
                Sys<uint16_t(void*, uint8_t, uint32_t*, char*, uint32_t)>(
                    sysslot::ExgGetTargetApplication, socket, uint8_t{0}, &creator, description,
                    static_cast<uint32_t>(a % sizeof description));
                break;
            }
        }
    }
    if (stream) Sys<uint16_t(void*)>(sysslot::FileClose, stream);
    os::Reset();
    return 0;
}
