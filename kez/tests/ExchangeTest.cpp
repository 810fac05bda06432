// PIM data exchange through record files in /tmp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <gtk/gtk.h>

#include "common/tests/MachineWideLock.h"
#include "kez/src/HALErrDisplay.h"
#include "kez/tests/KezTestSupport.h"

// Declared with C linkage here; the clipboard test asserts it returns 0 before it creates any GTK
// widget.
extern "C" uint32_t PALGTKInit();

namespace kez::testing {
namespace {

// Looks up the export-table entry at `slot` and casts it to `Sig`. Nothing checks that `Sig`
// matches the function stored there, so each caller must name the slot's real signature.
template <typename Sig>
Sig* Slot(uint16_t slot) {
    return reinterpret_cast<Sig*>(ExportTable()[slot]);
}

using ReadProc = uint16_t(uint32_t, uint32_t, uint16_t*, uint32_t*, char*, uint32_t*);
using WriteProc = uint16_t(uint32_t, uint32_t, uint16_t*, uint32_t*, const char*);
using DeleteProc = uint16_t(uint32_t, uint16_t*, uint32_t*);
using CountProc = uint16_t(uint32_t, uint32_t, uint32_t*);

// Builds the record file name `/tmp/PIMAPP_<app>_<index>_<id>.txt`. For example, `Path(7, 3,
// 458755)` gives `/tmp/PIMAPP_7_3_458755.txt`. The tests depend on this matching the name the
// exchange code itself uses.
std::string Path(uint32_t app, uint32_t index, uint32_t id) {
    return "/tmp/PIMAPP_" + std::to_string(app) + "_" + std::to_string(index) + "_" + std::to_string(id) + ".txt";
}

class Exchange : public os::StandinTest {
protected:
    // The dispatch table is patched and installed before `Clean`, so each test starts with no
    // record files left over from an earlier run, which would otherwise change the counts.
    void SetUp() override {
        StandinTest::SetUp();
        PrvPatchSystemDispatchTable(os::SystemTable());
        __SetMyDispatchTable();
        Clean();
    }
    void TearDown() override {
        Clean();
        StandinTest::TearDown();
    }
    // Both prefixes are needed: `PIMAPP_7_` does not match `PIMAPP_71_…`, because the character
    // after the 7 is a 1, not an underscore.
    static void Clean() {
        RemoveFilesStartingWith("/tmp", "PIMAPP_7_");
        RemoveFilesStartingWith("/tmp", "PIMAPP_71_");
    }

    // Held from before SetUp until after TearDown.
    vantor::testing::MachineWideLock pimFiles_{vantor::testing::kPimExchangeLock};
};

TEST_F(Exchange, RecordsAreWrittenReadCountedAndDeleted) {
    uint16_t index = 3;
    uint32_t id = 0;
    ASSERT_EQ(Slot<WriteProc>(kezslot::PALPimExchangeWrite)(7, 0, &index, &id, "Ann Smith"), 0);
    EXPECT_EQ(id, 458755u);  // 7 * 65536 + 3
    std::ifstream in(Path(7, 3, 458755), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, std::string("Ann Smith", 10));  // with its terminating zero

    // The read is given the record id with index `0xFFFF`. It locates the file by id and writes
    // back the index, 3. `out` is preset to 9 so the test can see the call set it to 0.
    index = 0xFFFF;
    id = 7 * 65536 + 3;
    char buffer[4096];
    // Filling the buffer with `x` means `EXPECT_STREQ` only passes if the read itself wrote a
    // terminating zero.
    std::memset(buffer, 'x', sizeof buffer);
    uint32_t out = 9;
    ASSERT_EQ(Slot<ReadProc>(kezslot::PALPimExchangeRead)(7, 0, &index, &id, buffer, &out), 0);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(out, 0u);
    EXPECT_STREQ(buffer, "Ann Smith");

    // Application 71 and other names are not counted for application 7.
    std::ofstream(Path(71, 1, 71 * 65536 + 1)) << "x";
    // This file has application 7's prefix but a `.dat` suffix, and the application-71 record has
    // a different prefix. The count of 1 shows that only the `.txt` record written above is
    // counted.
    std::ofstream("/tmp/PIMAPP_7_9_9.dat") << "x";
    uint32_t count = 0;
    EXPECT_EQ(Slot<CountProc>(kezslot::PALPimExchangeCount)(7, 0, &count), 0);
    EXPECT_EQ(count, 1u);

    // Index 3 with id 0 still reaches the record written above. Once its file is gone, a second
    // delete and a read, even with a null `out`, both answer `0xFFFF`.
    index = 3;
    id = 0;
    EXPECT_EQ(Slot<DeleteProc>(kezslot::PALPimExchangeDelete)(7, &index, &id), 0);
    EXPECT_EQ(access(Path(7, 3, 458755).c_str(), F_OK), -1);
    EXPECT_EQ(Slot<DeleteProc>(kezslot::PALPimExchangeDelete)(7, &index, &id), 0xFFFF);
    EXPECT_EQ(Slot<ReadProc>(kezslot::PALPimExchangeRead)(7, 0, &index, &id, buffer, nullptr), 0xFFFF);
    unlink("/tmp/PIMAPP_7_9_9.dat");

    uint32_t categories = 0;
    const uint32_t* ids = nullptr;
    const char* const* names = nullptr;
    using CategoriesProc = uint16_t(uint32_t, uint32_t*, const uint32_t**, const char* const**);
    // The callee owns the id and name arrays; the test only reads through the returned pointers.
    // There are four categories, the fourth has id 12, and the second is named "Business".
    EXPECT_EQ(Slot<CategoriesProc>(kezslot::PALPimGetCategories)(7, &categories, &ids, &names), 0);
    ASSERT_EQ(categories, 4u);
    EXPECT_EQ(ids[3], 12u);
    EXPECT_STREQ(names[1], "Business");
}

TEST_F(Exchange, RecordFilesAreNeitherFollowedThroughLinksNorReadUnterminated) {
    // The process id keeps the link target's name apart from other processes' files.
    std::string target = "/tmp/kez-exchange-target-" + std::to_string(getpid());
    std::ofstream(target) << "keep";
    std::string link = Path(7, 1, 7 * 65536 + 1);
    // The symbolic link sits under record index 1's name. Both write and read must answer
    // `0xFFFF`, and the target must still hold "keep" afterwards.
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    uint16_t index = 1;
    uint32_t id = 0;
    char buffer[4096];
    EXPECT_EQ(Slot<WriteProc>(kezslot::PALPimExchangeWrite)(7, 0, &index, &id, "overwrite"), 0xFFFF);
    EXPECT_EQ(Slot<ReadProc>(kezslot::PALPimExchangeRead)(7, 0, &index, &id, buffer, nullptr), 0xFFFF);
    std::ifstream in(target);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep");
    unlink(link.c_str());
    unlink(target.c_str());

    // A file of 5000 bytes without a zero reads as 4095 bytes and a terminator.
    index = 2;
    id = 0;
    std::ofstream(Path(7, 2, 7 * 65536 + 2)) << std::string(5000, 'a');
    // Refilling with `x` means `strlen` measures up to the zero the read wrote: 4095 bytes fit the
    // 4096-byte buffer with the terminator.
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(Slot<ReadProc>(kezslot::PALPimExchangeRead)(7, 0, &index, &id, buffer, nullptr), 0);
    EXPECT_EQ(std::strlen(buffer), 4095u);

    // A FIFO under a record's name is refused at once, for reading and for writing.
    std::string fifo = Path(7, 3, 7 * 65536 + 3);
    // Opening a FIFO for reading with a plain `open` blocks until a writer appears. The calls
    // therefore run on their own thread, so a blocked open cannot hang the test thread.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> done = false;
    uint16_t read = 0, written = 0;
    // `read` and `written` are captured by reference and are only read after `join`. `done` is
    // atomic because the test thread polls it while the caller thread runs.
    std::thread caller([&] {
        uint16_t i = 3;
        uint32_t record = 0;
        char data[4096];
        read = Slot<ReadProc>(kezslot::PALPimExchangeRead)(7, 0, &i, &record, data, nullptr);
        i = 3;
        record = 0;
        written = Slot<WriteProc>(kezslot::PALPimExchangeWrite)(7, 0, &i, &record, "text");
        done = true;
    });
    // A reader keeps the FIFO open so that a writer's open could succeed.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    bool finished = Eventually([&] { return done.load(); }, 60);
    // If the calls have not returned, the thread may be stuck in a blocking open. Opening the
    // write end lets it go on, so `join` returns and the test fails instead of hanging.
    if (!finished) {
        int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // unblock a waiting reader
        if (writer >= 0) close(writer);
    }
    // The thread is joined before the read end is closed, so the FIFO stays open for any write
    // open the thread attempts.
    caller.join();
    if (reader >= 0) close(reader);
    EXPECT_TRUE(finished);
    EXPECT_EQ(read, 0xFFFF);
    EXPECT_EQ(written, 0xFFFF);
}


std::string gPasted;
int gPastes;
// Counts each paste and keeps its bytes by length, with no terminator needed. Any format other
// than 0 fails the test.
void OnPaste(uint8_t format, const char* text, uint16_t length) {
    ++gPastes;
    gPasted.assign(text, length);
    EXPECT_EQ(format, 0);
}

TEST_F(Exchange, ClipboardTextGoesThroughTheDesktopClipboard) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    KezBootConfig config{};
    KezGlobalsInit(&config, nullptr);
    using SetProc = void(uint8_t, const char*, uint16_t);
    using GetProc = void(uint8_t, uint32_t, void (*)(uint8_t, const char*, uint16_t));
    gPastes = 0;
    // Without the host's window there is no clipboard: nothing is called back.
    Slot<GetProc>(kezslot::HALClipboardGet)(0, 0, OnPaste);
    EXPECT_EQ(gPastes, 0);

    ASSERT_EQ(PALGTKInit(), 0u);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    PrvHALErrDisplaySetMainWindow(window);
    // The length of 12 counts bytes without a terminator: 3 for "caf", 1 for `\xE9`, and 8 for "
    // au lait". The get must hand back exactly these bytes.
    Slot<SetProc>(kezslot::HALClipboardSet)(0, "caf\xE9 au lait", 12);  // device encoding
    Slot<GetProc>(kezslot::HALClipboardGet)(0, 0, OnPaste);
    EXPECT_EQ(gPastes, 1);
    EXPECT_EQ(gPasted, "caf\xE9 au lait");
    Slot<GetProc>(kezslot::HALClipboardGet)(1, 0, OnPaste);  // other formats: nothing
    EXPECT_EQ(gPastes, 1);
    // Setting format 2 produces exactly one error report with this message.
    Slot<SetProc>(kezslot::HALClipboardSet)(2, "x", 1);
    ASSERT_EQ(os::ErrorReports().size(), 1u);
    EXPECT_EQ(os::ErrorReports()[0].message, "Invalid clipboard format (text is the only supported format)");
    // The main window is unset before it is destroyed, so the error display no longer refers to a
    // freed widget.
    PrvHALErrDisplaySetMainWindow(nullptr);
    gtk_widget_destroy(window);
}

// The infrared exchange spools each beamed object to a new file under /tmp.
struct IrSocket {
    uint8_t head[12];
    uint32_t count;
    uint8_t middle[36];
    const char* description;
    const char* type;
    const char* name;
};
// Pins the layout at 64 bytes. `count` follows the 12-byte `head`, and the three string pointers
// follow the 36-byte `middle`.
static_assert(sizeof(IrSocket) == 64);

using PutProc = uint16_t(IrSocket*);
using SendProc = uint32_t(IrSocket*, const void*, uint32_t, uint16_t*);
using DisconnectProc = uint16_t(IrSocket*, uint16_t);

// Returns the first file listed with the spool prefix, or an empty string when there is none.
std::string LatestSpool() {
    auto spools = FilesStartingWith("/tmp", "IrExgLibTmp.");
    return spools.empty() ? std::string() : spools.front().string();
}

class Infrared : public Exchange {
protected:
    void SetUp() override {
        Exchange::SetUp();
        KezBootConfig config{};
        // Sets the trace bit for 255: byte `0xFF / 8` = 31, mask `0x80 >> 7` = `0x01`. This turns
        // on the traces that the test later reads from stdout.
        config.traceMask[0xFF / 8] |= 0x80 >> (0xFF % 8);
        KezGlobalsInit(&config, nullptr);
    }
    void TearDown() override {
        // Closes the library after each test, because a second open of an already open library
        // answers `0x1502`.
        Slot<uint16_t()>(kezslot::PALExgIrLibClose)();
        Exchange::TearDown();
    }
};

TEST_F(Infrared, ObjectsAreSpooledAndSendErrorsAreNoByteCounts) {
    IrSocket socket{};
    socket.count = 1;
    socket.name = "_beam:card.vcf";
    uint16_t error = 0;
    // Before anything is open or put, sending answers no bytes and says why.
    EXPECT_EQ(Slot<SendProc>(kezslot::PALExgIrLibSend)(&socket, "x", 1, &error), 0u);
    EXPECT_EQ(error, 0x1502);
    EXPECT_EQ(Slot<PutProc>(kezslot::PALExgIrLibPut)(&socket), 0x1502);
    ASSERT_EQ(Slot<uint16_t()>(kezslot::PALExgIrLibOpen)(), 0);
    EXPECT_EQ(Slot<uint16_t()>(kezslot::PALExgIrLibOpen)(), 0x1502);
    EXPECT_EQ(Slot<SendProc>(kezslot::PALExgIrLibSend)(&socket, "x", 1, &error), 0u);
    EXPECT_EQ(error, 0x1507);
    EXPECT_EQ(Slot<PutProc>(kezslot::PALExgIrLibPut)(nullptr), 0x150E);

    ::testing::internal::CaptureStdout();
    ASSERT_EQ(Slot<PutProc>(kezslot::PALExgIrLibPut)(&socket), 0);
    std::string spool = LatestSpool();
    EXPECT_EQ(Slot<SendProc>(kezslot::PALExgIrLibSend)(&socket, "BEGIN:VCARD", 11, &error), 11u);
    EXPECT_EQ(error, 0);
    // A second put of an exchange whose first socket said one object: a warning, a clean close.
    IrSocket second = socket;
    second.name = "photo.jpg";
    second.type = "image/jpeg";
    ASSERT_EQ(Slot<PutProc>(kezslot::PALExgIrLibPut)(&second), 0);
    EXPECT_EQ(Slot<DisconnectProc>(kezslot::PALExgIrLibDisconnect)(&socket, 0), 0);
    std::string out = ::testing::internal::GetCapturedStdout();
    // The text after the colon becomes the name. With no type set, the type is taken from the
    // extension, `.vcf`.
    EXPECT_NE(out.find("PrvPALExgIrParseRequest(): Name=[card.vcf], Type=[.vcf]"), std::string::npos) << out;
    EXPECT_NE(out.find("PrvPALExgIrParseRequest(): Name=[photo.jpg], Type=[image/jpeg]"), std::string::npos) << out;
    EXPECT_NE(out.find("object count [1] != num object [2]"), std::string::npos) << out;
    EXPECT_NE(out.find("SPOOLING -> CLOSED"), std::string::npos) << out;
    std::ifstream in(spool);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "BEGIN:VCARD") << spool;
    struct stat status {};
    // `lstat` checks that the spool itself is a regular file, not a link.
    ASSERT_EQ(lstat(spool.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    RemoveFilesStartingWith("/tmp", "IrExgLibTmp.");

    // A type with a space or of 80 characters is not taken; a name without text fails.
    ::testing::internal::CaptureStdout();
    IrSocket odd{};
    odd.name = "x:a.b";
    odd.type = "text/plain x";
    EXPECT_EQ(Slot<PutProc>(kezslot::PALExgIrLibPut)(&odd), 0);
    // "a/" plus 78 characters makes a type of 80 characters. Like the type with a space, it is not
    // used, and the type falls back to the name's extension, `.b`. Put still returns 0.
    std::string longType = "a/" + std::string(78, 'b');
    odd.type = longType.c_str();
    EXPECT_EQ(Slot<PutProc>(kezslot::PALExgIrLibPut)(&odd), 0);
    // Nothing follows the colon, so put answers `0x150E`.
    odd.name = "scheme:";
    EXPECT_EQ(Slot<PutProc>(kezslot::PALExgIrLibPut)(&odd), 0x150E);
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Type=[text/plain x]"), std::string::npos) << out;
    EXPECT_NE(out.find("Name=[a.b], Type=[.b]"), std::string::npos) << out;
    RemoveFilesStartingWith("/tmp", "IrExgLibTmp.");
}

}  // namespace
}  // namespace kez::testing
