// The system structure table built from a device whose memory is the input, mapped at address 0
// (the low-memory words and the task records, windows, drivers and libraries they point to); every
// other address reads as zeros. Chains that loop, pointers anywhere and texts without an end must
// neither hang nor read out of bounds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/BigEndian.h"
#include "quillwatch/engine/shell/SysLabels.h"
#include "quillwatch/link/ErrorMgr.h"
#include "quillwatch/link/RemoteMemory.h"
#include "quillwatch/link/tests/support/DevSim.h"

using namespace quillwatch;

namespace {

constexpr size_t kFrameHeader = 10;  // signature, sockets, type, size, transaction, checksum

// Answers the two requests a read through the cache makes: HwrMemReadable (a remote call, answered
// with 0: a whole line) and a memory read (served from the image).
std::vector<uint8_t> Answer(const std::vector<uint8_t>& frame, const std::vector<uint8_t>& image) {
    if (frame.size() < kFrameHeader + 8) return {};
    std::vector<uint8_t> body(frame.begin() + kFrameHeader, frame.end() - 2);
    if (body[0] == 10 && body.size() >= 14) {
        body[0] = 0x8A;
        std::fill(body.begin() + 4, body.begin() + 12, 0);  // D0 and A0
        return body;
    }
    const uint32_t address = vantor::ReadBE32(&body[2]);
    const uint16_t count = vantor::ReadBE16(&body[6]);
    std::vector<uint8_t> reply{static_cast<uint8_t>(body[0] | 0x80), 0};
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = uint64_t{address} + i;
        reply.push_back(at < image.size() ? image[static_cast<size_t>(at)] : 0);
    }
    return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (test::UseMemoryLink(), true);
    (void)ready;
    auto& link = test::TheMemoryLink();
    const std::vector<uint8_t> image(data, data + std::min<size_t>(size, 64 * 1024));
    link.respond = [&] {
        const std::vector<uint8_t> frame = link.sent.back();
        link.sent.clear();
        const std::vector<uint8_t> body = Answer(frame, image);
        if (body.empty()) return;
        const auto reply = test::FramePacket(frame[3], frame[4], frame[8], body);
        link.incoming.assign(reply.begin(), reply.end());
    };
    ShellSysTableFree();
    RemoteCacheClear();
    ErrTry([] { ShellSysTableBuild(); });
    char label[kShellSysLabelSize];
    for (uint32_t address = 0; address < 0x1000; address += 4) ShellSysLabel(address, label);
    ShellSysTableFree();
    link.respond = nullptr;
    link.incoming.clear();
    return 0;
}
