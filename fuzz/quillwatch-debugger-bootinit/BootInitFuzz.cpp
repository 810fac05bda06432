// Hardware-init files of the bootstrap load: any bytes as one line through the line reader; a
// record it gives is well formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "quillwatch/engine/debugger/FileCommands.h"

using namespace quillwatch;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);  // cut at a zero byte, as fgets leaves it
    std::string record;
    const char* error = nullptr;
    if (CmdBootInitLine(line.c_str(), &record, &error) == BootLine::Record) {
        const size_t bytes = std::strtoul(record.substr(8, 2).c_str(), nullptr, 16);
        if (record.size() != 10 + 2 * bytes) std::abort();
    }
    return 0;
}
