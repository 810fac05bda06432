// The symbol-file writer: the bytes as an ELF file; a symbol file written from them loads in the
// debugger's reader without a complaint.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "morvel/tools/SymbolFile.h"
#include "quillwatch/engine/debugger/SymbolFiles.h"

using namespace quillwatch;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    std::string error;
    if (!morvel::MakeSymbolFile(data, size, &out, &error)) return 0;
    static DbgContextType ctx{};  // no console: messages go nowhere
    SymFile* f = SymFileParse(&ctx, "fuzz.sym", out.data(), out.size(), 0x10000, 0x20000);
    if (!f) std::abort();
    delete f;
    return 0;
}
