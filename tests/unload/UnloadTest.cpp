// Nothing a module allocates outlives its unload, at a soft reset and at the OS's end: kez-host
// boots with its four modules three times (tests/unload/UnloadApp.c asks for two soft resets,
// each while its sound stream runs and the network library is open, then takes events until the
// OS ends), with module-watch preloaded. The watch is the leak check of module unloads where
// LeakSanitizer cannot run (under qemu-i386); where it runs, kez-host's own check at its end
// holds as well.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/FourCC.h"
#include "common/ResourceDb.h"
#include "tests/exits/ExitsKit.h"

namespace {

using namespace exits;
namespace fs = std::filesystem;

constexpr int kBoots = 3;

struct Module {
    const char* name;
    uint32_t type, creator;
};
const Module kModules[] = {{"Sockra", vantor::FourCC("libr"), vantor::FourCC("sokr")},
                           {"Brontel", vantor::FourCC("trel"), vantor::FourCC("brtl")},
                           {"Durnix", vantor::FourCC("libf"), vantor::FourCC("drnx")},
                           {"Morvel", vantor::FourCC("libr"), vantor::FourCC("a68k")}};

// A module comes as a database naming its library, as the OS installs modules.
void WriteModuleDatabase(const std::string& path, const Module& m) {
    vantor::ResourceDb db;
    db.name = std::string("lib") + m.name + ".dll";
    db.type = m.type;
    db.creator = m.creator;
    db.attributes = 0x0001;
    db.version = 1;
    const std::vector<uint8_t> image = vantor::ResourceDbWrite(db);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A watch line "block PATH SIZE OFFSET..." with each frame named by addr2line.
std::string Explain(const std::string& line) {
    std::istringstream in(line);
    std::string word, path, size, out = line + "\n";
    in >> word >> path >> size;
    for (std::string offset; in >> offset;) {
        const unsigned long at = std::stoul(offset, nullptr, 16);
        char call[32];
        std::snprintf(call, sizeof call, "0x%lx", at ? at - 1 : 0);  // the call before the return address
        FILE* pipe = popen(("addr2line -f -C -e '" + path + "' " + call + " 2>&1").c_str(), "r");
        char text[512];
        while (pipe && fgets(text, sizeof text, pipe)) out += std::string("    ") + text;
        if (pipe) pclose(pipe);
    }
    return out;
}

using Unload = RunFolderTest<int>;

TEST_F(Unload, NothingAModuleAllocatedOutlivesItsUnloadAtAResetOrTheEnd) {
    std::vector<std::string> argv = KezHostIn(dir_, "unload-app");
    ASSERT_FALSE(argv.empty()) << "no ROM made\n" << ReadFile(dir_ + "/rom.log");
    for (const Module& m : kModules) {
        const std::string library = std::string("lib") + m.name + ".so";
        if (!fs::exists(dir_ + "/" + library)) fs::copy_file(std::string(VANTOR_BIN_DIR) + "/" + library, dir_ + "/" + library);
        WriteModuleDatabase(dir_ + "/autoload/" + m.name + ".vrx", m);
    }
    fs::create_directory(dir_ + "/card");
    argv.insert(argv.end(), {"--headless", "--sound", "1", "--sound-device", "null", "--card-folder", dir_ + "/card"});
    const std::string watch = dir_ + "/watch";
    Process process(argv, log_,
                    {"LD_PRELOAD=" MODULE_WATCH, "MODULE_WATCH_LOG=" + watch, "ASAN_OPTIONS=verify_asan_link_order=0"});
    ASSERT_GT(process.Pid(), 0);
    const std::string last = "unload-app: takes events until the end";
    WaitFor([&] { return Count(ReadFile(log_), last) > 0 || process.Ended(); }, kStartSeconds * kBoots);
    ASSERT_FALSE(process.Ended()) << process.How() << "\n" << ReadFile(log_);
    EndsCleanly(process, log_);
    const std::string log = ReadFile(log_);
    // Each boot made every module work and left it running: two soft resets, then the OS's end.
    EXPECT_EQ(Count(log, "kez-host: exit type 1"), static_cast<size_t>(kBoots - 1)) << log;
    for (const char* line : {"unload-app: card file written 0x0", "unload-app: network library open, socket 0x0",
                             "unload-app: stream runs, buffers at least 3 0x1"})
        EXPECT_EQ(Count(log, line), static_cast<size_t>(kBoots)) << line << "\n" << log;
    EXPECT_EQ(Count(log, "unload-app: resets"), static_cast<size_t>(kBoots - 1)) << log;

    // Every module went away at each reset and at the end, leaving no block of its own behind.
    const std::string report = ReadFile(watch);
    for (const Module& m : kModules) {
        const std::string path = dir_ + "/lib" + m.name + ".so";
        EXPECT_EQ(Count(report, "unloaded " + path + "\n"), static_cast<size_t>(kBoots)) << path << "\n" << report;
    }
    std::string blocks;
    for (const std::string& line : Lines(report))
        if (line.rfind("block ", 0) == 0) blocks += Explain(line);
    EXPECT_EQ(blocks, "");
    EXPECT_EQ(Count(report, "overflow"), 0u) << report;
}

}  // namespace
