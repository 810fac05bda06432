// Temporary folders and whole-file helpers for the board's tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/tests/ProgramTempFolder.h"

namespace tamsk::test {

// A fresh folder, removed with its contents at the end of the test (or with the test program's
// folder, where a death test's child ends without destructors).
class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::path(vantor::testing::ProgramTempFolder()) / "tamsk-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace tamsk::test
