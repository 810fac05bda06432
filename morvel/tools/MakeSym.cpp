// morvel-sym: writes the debugger's symbol file of a 68K application built with the kit (linked
// ELF file with -g): its functions and their source lines.
//   morvel-sym app.elf "Name.code.1.sym"
#include <cstdio>
#include <string>
#include <vector>

#include "common/ReadFile.h"
#include "morvel/tools/SymbolFile.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: morvel-sym app.elf out.sym\n");
        return 2;
    }
    std::string image, error;
    std::vector<uint8_t> out;
    if (!vantor::ReadWholeFile(argv[1], &image)) {
        std::fprintf(stderr, "morvel-sym: cannot read %s\n", argv[1]);
        return 1;
    }
    if (!morvel::MakeSymbolFile(reinterpret_cast<const uint8_t*>(image.data()), image.size(), &out, &error)) {
        std::fprintf(stderr, "morvel-sym: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::FILE* f = std::fopen(argv[2], "wb");
    bool ok = f && std::fwrite(out.data(), 1, out.size(), f) == out.size();
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "morvel-sym: cannot write %s\n", argv[2]);
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
