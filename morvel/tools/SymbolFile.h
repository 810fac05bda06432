// The debugger's symbol file of a 68K application: a big-endian COFF file with the sections
// .text, .data and .bss, the application's functions and their source lines, made from the
// linked ELF file and its DWARF line table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvel {

// Makes the symbol file of the ELF image; false with a message in `error` when the image is not a
// 68K ELF file with debugging information, or holds more lines than the format can count.
bool MakeSymbolFile(const uint8_t* image, size_t size, std::vector<uint8_t>* out, std::string* error);

}  // namespace morvel
