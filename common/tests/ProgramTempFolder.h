// One temporary folder per test program, removed with its contents when the program ends.
//
// Tests put their files in it rather than straight in /tmp, so that no run leaves files behind.
// A death test's child matters most here: it runs the test again in a process of its own (the
// "threadsafe" style), makes its own files, and ends by _exit on the path under test, without
// destructors. The child finds the parent's folder through the environment it inherits and makes
// its files there, so the parent's removal takes them too.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace vantor::testing {

inline const std::string& ProgramTempFolder() {
    struct Folder {
        std::string path;
        bool owned = false;
        Folder() {
            const char* inherited = getenv("VANTOR_TEST_PROGRAM_TMP");
            if (inherited && std::filesystem::is_directory(inherited)) {
                path = inherited;
                return;
            }
            std::string pattern = (std::filesystem::temp_directory_path() / "vantor-test-XXXXXX").string();
            if (!mkdtemp(pattern.data())) {
                path = std::filesystem::temp_directory_path().string();
                return;
            }
            setenv("VANTOR_TEST_PROGRAM_TMP", pattern.c_str(), 1);
            path = pattern;
            owned = true;
        }
        ~Folder() {
            std::error_code ignored;
            if (owned) std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return folder.path;
}

}  // namespace vantor::testing
