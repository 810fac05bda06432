// The remote-access server on port 34130, spoken to by an independent client written in Python
// (tests/gras_client.py). The port is fixed: each test process has a network namespace of its own
// (tests/OwnNetwork.cpp), so that it meets only its own server.
#include <sys/socket.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/BigEndian.h"
#include "common/module/KezSlots.h"
#include "common/module/NativeUi.h"
#include "kez/src/GRASServer.h"
#include "kez/src/HALDraw.h"
#include "kez/src/HALEvent.h"
#include "kez/src/HALHobgobs.h"
#include "kez/src/HALImport.h"
#include "kez/src/KezBoot.h"
#include "kez/src/KezServices.h"
#include "kez/tests/KezTestSupport.h"
#include "standin/os/CardSlots.h"
#include "standin/os/StandinOs.h"
#if KEZ_HAS_MORVEL
#include "morvel/glue/MorvelExports.h"
#endif

extern "C" void GRASServerInit(uint32_t* launchedForRemoteRequest);
extern "C" void GRASServerSetIdleTimeout(uint32_t seconds);

namespace kez::testing {
namespace {

struct ClientRun {
    int status;
    std::string output;
};

std::string Client(const std::string& arguments) {
    return std::string("python3 ") + KEZ_TESTS_DIR + "/gras_client.py " + std::to_string(kGRASPort) + " " + arguments;
}

ClientRun RunClient(const std::string& arguments) {
    ClientRun run{-1, {}};
    FILE* pipe = popen((Client(arguments) + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    run.status = pclose(pipe);
    return run;
}

// Whether the server's port takes a connection. With `untilCounted`, the connection is held until
// the server has counted it as a session: its accept can come well after the connect on a loaded
// machine, and a probe closed before that would still be counted later, taking one of the
// sessions a test means to open.
bool Listening(bool untilCounted = false) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kGRASPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (ok && untilCounted) ok = Eventually([] { return PrvGRASActiveSessions() > 0; }, 120);
    close(fd);
    return ok;
}

class Remote : public KezKernelTest {
protected:
    void SetUp() override {
        KezKernelTest::SetUp();
        // The OS's task slots (sessions are OS tasks) are Kez's kernel tasks, as in kez-host; as there,
        // the area-size slot answers for the memory the OS handed out.
        kezTable_.assign(ExportTable(), ExportTable() + kKezSlots);
        kezTable_[kezslot::HALMemoryGetAreaSize] = reinterpret_cast<ModuleProc>(&HandedOutArea);
        os::RegisterTable(kKezType, kKezCreator, kezTable_.data(), kKezSlots);
        remoteLaunch_ = 0;
        GRASServerInit(&remoteLaunch_);
        ASSERT_EQ(KEZ_CALL_AS(uint16_t(), GRASServerStart), 0);
        // The server serves once the OS is up (init stage 5).
        pthread_mutex_lock(&gKez.initStageLock);
        gKez.initStage = 5;
        pthread_cond_broadcast(&gKez.initStageCondition);
        pthread_mutex_unlock(&gKez.initStageLock);
        ASSERT_TRUE(Eventually([] { return Listening(true); }));
        // The probe connection above was a session of its own: wait until it is gone.
        ASSERT_TRUE(Eventually([] { return PrvGRASActiveSessions() == 0; }));
    }
    void TearDown() override {
        KEZ_CALL_AS(void(), HALGRASStop);
        os::UnregisterModule(kKezType, kKezCreator);
        KezKernelTest::TearDown();
    }
    static uint32_t HandedOutArea(uint32_t address, uint32_t flag) {
        return os::HandedOutSize(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), !(flag & 1));
    }

    std::vector<ModuleProc> kezTable_;
    uint32_t remoteLaunch_ = 0;
};

TEST_F(Remote, ProtocolSessionsAndErrors) {
    ClientRun run = RunClient("protocol");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("done"), std::string::npos) << run.output;
}

// A database image of `name` with no resources.
std::vector<uint8_t> Image(const char* name) {
    std::vector<uint8_t> image(80, 0);
    std::strcpy(reinterpret_cast<char*>(image.data()), name);
    WriteBE16(&image[32], 1);
    std::memcpy(&image[60], "DATAtest", 8);
    return image;
}

TEST_F(Remote, DatabaseImportListInformationAndDelete) {
    std::string dir = "/tmp/kez-remote-test-" + std::to_string(getpid());
    std::string good = dir + "-good.vrx", bad = dir + "-bad.vrx";
    auto write = [](const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    };
    std::string memo = dir + "-memo.wyx";
    write(good, Image("RemoteDB"));
    write(bad, Image(""));
    std::vector<uint8_t> record = Image("Memo/Pad:1");
    WriteBE16(&record[32], 0);  // a record database
    write(memo, record);
    mkdir(dir.c_str(), 0700);
    ClientRun run = RunClient("storage " + dir + " " + good + " " + bad + " " + memo);
    EXPECT_EQ(run.status, 0) << run.output;
    // The exports: named after the databases, special characters replaced, by kind.
    for (const char* name : {"/RemoteDB.vrx", "/Memo_Pad_1.wyx"}) {
        std::ifstream in(dir + name, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(bytes.size(), 80u) << name;
        EXPECT_EQ(bytes.substr(60, 8), "DATAtest") << name;
        EXPECT_TRUE(PrvCheckDB(reinterpret_cast<const uint8_t*>(bytes.data()), 80)) << name;
    }
    for (const std::string& path : {dir, good, bad, memo}) RemoveTree(path);
}

// The names of the kernel tasks that run now.
std::multiset<uint32_t> TaskNames() {
    std::multiset<uint32_t> names;
    for (uint32_t i = 0; i < 32; ++i) {
        KALTaskInfo info;
        if (KEZ_CALL(KALTaskGetInfo, 0x80000000u | i, &info) == 0) names.insert(info.name);
    }
    return names;
}

// The server is the task 'GRAS'; each session an OS task 'GRSS' that holds the OS's system
// resource database open while it runs.
TEST_F(Remote, TheServerAndEachSessionAreTasks) {
    uint32_t system = os::AddDatabase("System", FourCC("rsrc"), FourCC("psys"), 1);
    EXPECT_EQ(TaskNames().count(FourCC("GRAS")), 1u);
    // The set-up's probe session is no longer counted, but its task may still be on its way out.
    EXPECT_TRUE(Eventually([] { return TaskNames().count(FourCC("GRSS")) == 0; }));
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kGRASPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_TRUE(Eventually([] { return TaskNames().count(FourCC("GRSS")) == 1; }));
    EXPECT_TRUE(Eventually([&] { return os::OpenReferences(system) == 1; }));
    close(fd);
    EXPECT_TRUE(Eventually([] { return TaskNames().count(FourCC("GRSS")) == 0; }));
    EXPECT_EQ(os::OpenReferences(system), 0);
}

TEST_F(Remote, AnExportRoundTripsByteForByte) {
    std::string dir = "/tmp/kez-remote-roundtrip-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    ClientRun run = RunClient("roundtrip " + dir);
    EXPECT_EQ(run.status, 0) << run.output;
    RemoveTree(dir);
}

// A FIFO named by a client is refused at once (an import, an export's file); the server goes on
// serving and then stops.
TEST_F(Remote, AFifoIsRefusedAndTheServerStillStops) {
    std::string dir = "/tmp/kez-remote-fifo-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    ClientRun run = RunClient("fifo " + dir);
    EXPECT_EQ(run.status, 0) << run.output;
    std::atomic<bool> stopped = false;
    std::thread stop([&] {
        KEZ_CALL_AS(void(), HALGRASStop);
        stopped = true;
    });
    bool done = Eventually([&] { return stopped.load(); }, 60);
    if (!done) {
        // Unblock whatever waits on the FIFOs so that the test can end.
        for (const char* name : {"/pipe.vrx", "/PipeTarget.vrx"}) {
            int fd = open((dir + name).c_str(), O_RDWR | O_NONBLOCK);
            if (fd >= 0) close(fd);
        }
    }
    stop.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(KEZ_CALL_AS(uint32_t(), HALGRASIsRunning), 0u);
    RemoveTree(dir);
}

// The time-out is five seconds, not one: the client's first command has to come within it, and a
// loaded machine can hold the client back for a second between its connect and its send.
TEST_F(Remote, AnIdleSessionIsClosed) {
    GRASServerSetIdleTimeout(5);
    ClientRun run = RunClient("idle");
    GRASServerSetIdleTimeout(kGRASDefaultIdleSeconds);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Eventually([] { return PrvGRASActiveSessions() == 0; }));
}

// The time-out counts over a whole command: a peer that sends one byte of its header every two
// seconds (which restarted the wait at every byte) is closed before its header is complete.
TEST_F(Remote, ACommandThatDribblesInIsClosedAtTheTimeOut) {
    GRASServerSetIdleTimeout(5);
    ClientRun run = RunClient("dribble 2");
    GRASServerSetIdleTimeout(kGRASDefaultIdleSeconds);
    EXPECT_EQ(run.status, 0) << run.output;
}

TEST_F(Remote, FourSessionsAtOnceAndNoFifth) {
    ClientRun run = RunClient("sessions");
    EXPECT_EQ(run.status, 0) << run.output;
}

TEST_F(Remote, HostilePeersLeaveTheServerServing) {
    ClientRun run = RunClient("hostile");
    EXPECT_EQ(run.status, 0) << run.output;
}

// A server that runs for days keeps no record that grows with its sessions: with the trace not
// captured, as in kez-host, each session's lines go to standard error and none of them is kept.
TEST_F(Remote, SessionsKeepNoTraceLinesWhenNothingCapturesThem) {
    constexpr int kSessions = 300;
    const std::string log = "/tmp/kez-remote-many-" + std::to_string(getpid());
    // What the set-up traced while the fixture captured stays.
    const size_t keptBefore = os::TraceLines().size();
    os::CaptureOutput(false);
    std::fflush(stderr);
    const int saved = dup(2);
    const int file = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, 2);
    close(file);
    ClientRun run = RunClient("many " + std::to_string(kSessions));
    // The last session traces until it is no longer counted.
    const bool ended = Eventually([] { return PrvGRASActiveSessions() == 0; });
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    os::CaptureOutput(true);
    std::ifstream in(log);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    RemoveTree(log);
    ASSERT_EQ(run.status, 0) << run.output << written.substr(written.size() > 4000 ? written.size() - 4000 : 0);
    EXPECT_TRUE(ended);
    size_t accepted = 0;
    for (size_t at = 0; (at = written.find("session_open(): session accepted", at)) != std::string::npos; ++at)
        ++accepted;
    EXPECT_EQ(accepted, static_cast<size_t>(kSessions));
    EXPECT_EQ(os::TraceLines().size(), keptBefore);
    EXPECT_EQ(os::ErrorReports().size(), 0u);
}

TEST_F(Remote, StopEndsSessionsThatWaitForData) {
    FILE* pipe = popen((Client("hold 3") + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char line[256];
    while (fgets(line, sizeof line, pipe)) {
        output += line;
        if (std::string(line) == "held\n") break;
    }
    ASSERT_NE(output.find("held"), std::string::npos) << output;
    KEZ_CALL_AS(void(), HALGRASStop);  // joins the server and every session
    EXPECT_EQ(KEZ_CALL_AS(uint32_t(), HALGRASIsRunning), 0u);
    while (fgets(line, sizeof line, pipe)) output += line;
    EXPECT_EQ(pclose(pipe), 0) << output;
    EXPECT_FALSE(Listening());
}

// The random UI-event tester's rows, with the test as the OS's event loop calling its step hook.
uint16_t TakeEvent(void*) { return 0; }

TEST_F(Remote, TheTestersRowsDriveIt) {
    KEZ_CALL(HALDisplayInitialize);
    KEZ_CALL(HALEventSetHandler, 0u, TakeEvent, nullptr);
    KEZ_CALL(HALEventSetHandler, 1u, TakeEvent, nullptr);
    PrvHALTesterInitialize();
    os::AddDatabase("Memo", FourCC("appl"), FourCC("memo"), 1);
    os::AddDatabase("ToDo", FourCC("appl"), FourCC("todo"), 1);
    std::atomic<bool> done{false};
    std::thread loop([&] {
        while (!done) {
            if (uint32_t step = gKez.afterConfig[0]) reinterpret_cast<void (*)()>(static_cast<uintptr_t>(step))();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    ClientRun run = RunClient("tester");
    done = true;
    loop.join();
    EXPECT_EQ(run.status, 0) << run.output;
    HobgobStop();
    HobgobSetAppList(0, nullptr, 0);
    PrvHALEventClearHandlers();
    KEZ_CALL(HALDisplayDispose);
}

// Applications: launch, display name and category from their resources, the sync log, and the
// deletion of an application with its creator's databases.
TEST_F(Remote, ApplicationRowsAndTheSyncLog) {
    auto create = reinterpret_cast<syssig::DmCreateDatabaseNamed*>(os::SystemTable()[sysslot::DmCreateDatabaseNamed]);
    ASSERT_EQ(create(0, "Memo", FourCC("memo"), FourCC("appl"), 1), 0);
    ASSERT_EQ(create(0, "MemoDB", FourCC("memo"), FourCC("DATA"), 1), 0);
    ASSERT_EQ(create(0, "ToDo", FourCC("todo"), FourCC("appl"), 1), 0);
    uint32_t memo = sys::DmFindDatabaseByNameCreatorType("Memo", FourCC("memo"), FourCC("appl"));
    ASSERT_NE(memo, 0u);
    uint32_t ref = sys::DmOpenDatabaseByID(memo, 1);
    for (auto [type, id, text] : {std::tuple{FourCC("tAIN"), 1000, "Memo Pad"}, std::tuple{FourCC("taic"), 5, "Business"}}) {
        void* h = sys::DmNewResource(ref, type, static_cast<uint16_t>(id), 16);
        ASSERT_NE(h, nullptr);
        char bytes[16] = {};
        std::strncpy(bytes, text, sizeof bytes);
        sys::DmWrite(sys::MemHandleLock(h), 0, bytes, sizeof bytes);
        sys::MemHandleUnlock(h);
    }
    sys::DmCloseDatabase(ref);
    os::SetSyncLog("synced 3 records");
    ClientRun run = RunClient("apps");
    os::SetSyncLog("");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(gKez.config.settingA, FourCC("todo"));  // the last launch's creator starts
    EXPECT_NE(os::LastAppSwitch(), 0u);
}

// A version-2 icon with a colour table and direct-colour information: the bits lie after both, so
// every pixel of the 4 x 4 square shows the table's colour 1 (read 8 bytes early, the top rows
// would show the direct-colour bytes as colour 0).
TEST_F(Remote, AnIconsBitsLieAfterItsColourTableAndDirectColour) {
    const HALColorTable* screen = PrvScreenColorTable();
    ASSERT_NE(screen, nullptr);
    const HALColorEntry ink = screen->entries[0x7D], paper = screen->entries[0xFF];
    vantor::NativeBitmap header{};
    header.width = header.height = header.rowBytes = 4;
    header.flags = vantor::kNativeBmpHasColorTable | vantor::kNativeBmpDirectColor;
    header.pixelSize = 8;
    header.version = 2 | vantor::kNativeBmpVersionMark;
    std::vector<uint8_t> icon(sizeof header);
    std::memcpy(icon.data(), &header, sizeof header);
    const uint16_t count = 2;
    icon.insert(icon.end(), {uint8_t(count & 0xFF), uint8_t(count >> 8)});
    icon.insert(icon.end(), {0, paper.red, paper.green, paper.blue, 1, ink.red, ink.green, ink.blue});
    icon.insert(icon.end(), 8, 0);   // direct-colour information
    icon.insert(icon.end(), 16, 1);  // the bits: colour 1 throughout
    std::vector<uint8_t> xpm;
    ASSERT_EQ(PrvGRASIconToXPM(icon.data(), static_cast<uint32_t>(icon.size()), &xpm), 0);
    // The image's strings follow a table of their offsets: the size line, one line per colour, the rows.
    const uint32_t colours = screen->count;
    std::vector<std::string> lines;
    for (size_t at = 4 * (1 + colours + 32); at < xpm.size() && xpm[at]; at += lines.back().size() + 1)
        lines.emplace_back(reinterpret_cast<const char*>(xpm.data() + at));
    ASSERT_EQ(lines.size(), 1 + colours + 32);
    char want[16];
    std::snprintf(want, sizeof want, "c #%02X%02X%02X", ink.red, ink.green, ink.blue);
    for (int y = 14; y < 18; ++y)
        for (int x = 14; x < 18; ++x) {
            const std::string code = lines[1 + colours + size_t(y)].substr(2 * size_t(x), 2);
            const std::string& colour = lines[1 + std::size_t((code[0] - 'a') * 26 + (code[1] - 'a'))];
            EXPECT_NE(colour.find(want), std::string::npos) << "pixel " << x << "," << y << ": " << colour;
        }
}

#if KEZ_HAS_MORVEL
// A 68K bitmap header (16 bytes, versions 1 and 2) in front of `bits`.
std::vector<uint8_t> Bitmap68K(uint16_t side, uint8_t depth, uint16_t flags, uint8_t version, uint16_t nextWords,
                               uint8_t transparent, const std::vector<uint8_t>& bits) {
    std::vector<uint8_t> b(16, 0);
    WriteBE16(&b[0], side);
    WriteBE16(&b[2], side);
    WriteBE16(&b[4], static_cast<uint16_t>(side * depth / 8));
    WriteBE16(&b[6], flags);
    b[8] = depth;
    b[9] = version;
    WriteBE16(&b[10], nextWords);
    b[12] = transparent;
    b.insert(b.end(), bits.begin(), bits.end());
    return b;
}

void AddResource(uint32_t dbID, uint32_t type, uint16_t id, const std::vector<uint8_t>& bytes) {
    uint32_t ref = sys::DmOpenDatabaseByID(dbID, 1);
    void* h = sys::DmNewResource(ref, type, id, static_cast<uint32_t>(bytes.size()));
    ASSERT_NE(h, nullptr);
    // A resource lies in the storage heap, which only the data manager's write changes.
    sys::DmWrite(sys::MemHandleLock(h), 0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    sys::MemHandleUnlock(h);
    sys::DmCloseDatabase(ref);
}

std::string Hex(uint8_t index) {
    const HALColorEntry& e = PrvScreenColorTable()->entries[index];
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", e.red, e.green, e.blue);
    return text;
}

// Icons come back as XPM images that an XPM reader (netpbm's xpmtoppm) turns into the pixels drawn:
// the last bitmap of a family, centred, its transparent colour left transparent; a high-density
// bitmap scaled down; the OS's own icon for an application without one.
TEST_F(Remote, ApplicationIconsAsXpm) {
    os::RegisterTable(kA68kType, kA68kCreator, morvel::MorvelExportTable(), kA68kSlots);
    auto create = reinterpret_cast<syssig::DmCreateDatabaseNamed*>(os::SystemTable()[sysslot::DmCreateDatabaseNamed]);
    ASSERT_EQ(create(0, "Memo", FourCC("memo"), FourCC("appl"), 1), 0);
    ASSERT_EQ(create(0, "ToDo", FourCC("todo"), FourCC("appl"), 1), 0);
    ASSERT_EQ(create(0, "Icons", FourCC("psys"), FourCC("rsrc"), 1), 0);
    uint32_t memo = sys::DmFindDatabaseByNameCreatorType("Memo", FourCC("memo"), FourCC("appl"));
    uint32_t system = sys::DmFindDatabaseByNameCreatorType("Icons", FourCC("psys"), FourCC("rsrc"));
    // Memo: a 1-bit 16 x 16 bitmap, then an 8-bit one: a transparent ring two pixels wide around
    // colour 0x23 on the left and 0x7D on the right.
    const uint8_t kT = 0xD2, kA = 0x23, kB = 0x7D, kC = 0x55;
    std::vector<uint8_t> pixels(256, kT);
    for (int y = 2; y < 14; ++y)
        for (int x = 2; x < 14; ++x) pixels[size_t(y * 16 + x)] = x < 8 ? kA : kB;
    std::vector<uint8_t> family = Bitmap68K(16, 1, 0, 2, 12, 0, std::vector<uint8_t>(32, 0xFF));
    std::vector<uint8_t> deep = Bitmap68K(16, 8, 0x2000, 2, 0, kT, pixels);
    family.insert(family.end(), deep.begin(), deep.end());
    AddResource(memo, FourCC("tAIB"), 1000, family);
    AddResource(memo, FourCC("tAIB"), 1002, std::vector<uint8_t>(family.begin(), family.begin() + 10));
    // The OS's icon 10001: version 3, 64 x 64 at density 144, all colour 0x55.
    std::vector<uint8_t> v3(24, 0);
    WriteBE16(&v3[0], 64);
    WriteBE16(&v3[2], 64);
    WriteBE16(&v3[4], 64);
    v3[8] = 8;
    v3[9] = 3;
    v3[10] = 24;
    WriteBE16(&v3[14], 144);
    v3.insert(v3.end(), 64 * 64, kC);
    AddResource(system, FourCC("tAIB"), 10001, v3);
    uint32_t systemRef = sys::DmOpenDatabaseByID(system, 1);  // open, as the OS's resources are
    ClientRun run = RunClient("icon " + Hex(kA) + " " + Hex(kB) + " " + Hex(kC));
    sys::DmCloseDatabase(systemRef);
    EXPECT_EQ(run.status, 0) << run.output;
}
#endif

#if KEZ_HAS_MORVEL
// Deleting an application takes its preferences from both preference databases; a database of its
// creator that is held open is announced, and deleted once its holder lets it go. One whose holder
// keeps it makes the delete answer the OS's error.
uint32_t gHeldRef = 0, gHeldID = 0, gAnnouncedID = 0, gBroadcaster = 0;
uint16_t LetGo(SysNotifyParamType* notify) {
    gBroadcaster = notify->broadcaster;
    gAnnouncedID = ReadBE32(static_cast<const uint8_t*>(notify->notifyDetailsP));
    if (gAnnouncedID == gHeldID) sys::DmCloseDatabase(gHeldRef);
    return 0;
}

TEST_F(Remote, DeletingAnApplicationTakesItsPreferencesAndItsOpenDatabases) {
    os::RegisterTable(kA68kType, kA68kCreator, morvel::MorvelExportTable(), kA68kSlots);
    auto create = reinterpret_cast<syssig::DmCreateDatabaseNamed*>(os::SystemTable()[sysslot::DmCreateDatabaseNamed]);
    const uint32_t clok = FourCC("clok"), dial = FourCC("dial"), appl = FourCC("appl"), data = FourCC("DATA");
    for (auto [name, creator, type] : {std::tuple{"Clock", clok, appl}, std::tuple{"ClockDB", clok, data},
                                       std::tuple{"Dial", dial, appl}, std::tuple{"DialDB", dial, data}})
        ASSERT_EQ(create(0, name, creator, type, 1), 0);
    gHeldID = sys::DmFindDatabaseByNameCreatorType("ClockDB", FourCC("clok"), FourCC("DATA"));
    gHeldRef = sys::DmOpenDatabaseByID(gHeldID, 1);
    uint32_t dialDB = sys::DmFindDatabaseByNameCreatorType("DialDB", FourCC("dial"), FourCC("DATA"));
    uint32_t dialRef = sys::DmOpenDatabaseByID(dialDB, 1);  // held for good
    ASSERT_EQ(sys::SysNotifyRegisterDirect(0, FourCC("dlpr"), LetGo, 0, nullptr), 0);
    using OpenPrefs = uint32_t(uint8_t);
    auto openPrefs = reinterpret_cast<OpenPrefs*>(os::SystemTable()[sysslot::PrefOpenPreferenceDB]);
    for (uint8_t saved : {1, 0}) {
        uint32_t ref = openPrefs(saved);
        ASSERT_NE(ref, 0u);
        for (auto [type, id] : {std::pair{clok, 1}, std::pair{clok, 2}, std::pair{dial, 1}})
            ASSERT_NE(sys::DmNewResource(ref, type, static_cast<uint16_t>(id), 4), nullptr);
        sys::DmCloseDatabase(ref);
    }
    ClientRun run = RunClient("delete clok 0 dial 021B");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(gBroadcaster, FourCC("lnch"));
    EXPECT_EQ(sys::DmFindDatabaseByNameCreatorType("ClockDB", 0, 0), 0u);
    EXPECT_EQ(sys::DmFindDatabaseByNameCreatorType("Clock", 0, 0), 0u);
    EXPECT_EQ(gAnnouncedID, dialDB);  // the last announcement: the database kept open
    EXPECT_NE(sys::DmFindDatabaseByNameCreatorType("DialDB", 0, 0), 0u);
    for (uint8_t saved : {1, 0}) {
        uint32_t ref = openPrefs(saved);
        EXPECT_EQ(sys::DmFindResource(ref, FourCC("clok"), 1, nullptr), 0xFFFF) << int(saved);
        EXPECT_EQ(sys::DmFindResource(ref, FourCC("clok"), 2, nullptr), 0xFFFF) << int(saved);
        EXPECT_EQ(sys::DmFindResource(ref, FourCC("dial"), 1, nullptr), 0xFFFF) << int(saved);
        sys::DmCloseDatabase(ref);
    }
    sys::DmCloseDatabase(dialRef);
}
#endif

// Without a file-system library (this test program loads none) a folder mounts as no volume.
TEST_F(Remote, AHostFolderMountsOnlyWhereAFileSystemLibraryServesIt) {
    std::string folder = "/tmp/kez-remote-volume-" + std::to_string(getpid());
    mkdir(folder.c_str(), 0700);
    ClientRun run = RunClient("volumes " + folder);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(os::MountedHostVolumes().empty());
    EXPECT_TRUE(os::CardSlotNumbers().empty());  // the folder's card went with the failed mount
    uint32_t value = 0;
    EXPECT_NE(sys::FtrGet(FourCC("vfsm"), 1002, &value), 0);  // automatic start is back on
    rmdir(folder.c_str());
}

TEST_F(Remote, ExitRepliesThenEndsTheProcess) {
    ClientRun run = RunClient("exit");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Eventually([] { return gKez.exitType == kExitQuit; }));
}

// kez-host with the remote-access server and `options`, run while the client plays `scenario`; the
// client's run, kez-host's exit status and its output.
struct HostAndClient {
    ClientRun client;
    int status = -1;
    std::string output;
};
HostAndClient RunHostWithClient(const std::string& options, const std::string& scenario) {
    HostAndClient run;
    std::string base = "/tmp/kez-remote-host-" + std::to_string(getpid());
    std::string host = std::string(VANTOR_BIN_DIR) + "/kez-host";
    if (std::system((host + " --make-rom " + base + ".rom > /dev/null").c_str()) != 0) return run;
    std::thread os([&] {
        FILE* pipe = popen((host + " --rom " + base + ".rom --storage " + base +
                            ".img --heap-kb 2048 --remote-access --run-ms 240000 " + options + " 2>&1")
                               .c_str(),
                           "r");
        if (!pipe) return;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
        run.status = pclose(pipe);
    });
    run.client = RunClient(scenario);
    os.join();
    for (const char* suffix : {".rom", ".img", ".img.crashed"}) RemoveTree(base + suffix);
    return run;
}

// kez-host with the remote-access server and its window: the random UI-event tester drives the OS
// for a bounded number of events, the OS still answers, and it ends on the client's exit request.
// The OS quits by itself after four minutes should the client fail, within the test's time bound.
// The tester's own trace goes into kez-host's output, shown when the client fails: it tells how far
// the tester came.
TEST(RemoteHost, TheTesterDrivesKezHostAndTheOsSurvives) {
    HostAndClient run = RunHostWithClient("--trace ff,35", "endurance 11 100");
    EXPECT_EQ(run.client.status, 0) << run.client.output << "\nkez-host:\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("kez-host: shutdown"), std::string::npos) << run.output;
}

// kez-host under AddressSanitizer: the tester's application list changes twenty times while the
// tester runs (the OS loop's step reads the list the session replaces), then the server's process
// takes SIGUSR2 and goes on serving, and the OS ends on the client's exit request.
TEST(RemoteHost, TheTestersListChangesWhileItRunsAndSigusr2LeavesTheServerServing) {
    HostAndClient run = RunHostWithClient("--headless", "churn 20");
    EXPECT_EQ(run.client.status, 0) << run.client.output << "\nkez-host:\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("kez-host: shutdown"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Sanitizer"), std::string::npos) << run.output;
}

// Runs a shell command; its exit status (-1 when it could not run).
int Shell(const std::string& command) {
    int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two network namespaces of the test's own joined by a veth pair: the server's (10.213.7.1, and
// its loopback) and a client's (10.213.7.2). kez-host serves in the first; a client in the second
// reaches it only when the server is told to listen on that address.
class RemoteNamespaces : public ::testing::Test {
protected:
    void SetUp() override {
        tag_ = "kz" + std::to_string(getpid());
        server_ = tag_ + "s";
        client_ = tag_ + "c";
        std::string out = " > /dev/null 2>&1";
        bool made = Shell("ip netns add " + server_ + out) == 0 && Shell("ip netns add " + client_ + out) == 0 &&
                    Shell("ip link add " + tag_ + "a netns " + server_ + " type veth peer name " + tag_ + "b netns " +
                          client_ + out) == 0 &&
                    Shell("ip -n " + server_ + " addr add 10.213.7.1/30 dev " + tag_ + "a" + out) == 0 &&
                    Shell("ip -n " + server_ + " link set " + tag_ + "a up" + out) == 0 &&
                    Shell("ip -n " + server_ + " link set lo up" + out) == 0 &&
                    Shell("ip -n " + client_ + " addr add 10.213.7.2/30 dev " + tag_ + "b" + out) == 0 &&
                    Shell("ip -n " + client_ + " link set " + tag_ + "b up" + out) == 0;
        if (!made) GTEST_SKIP() << "network namespaces cannot be made here (needs root and ip netns)";
        base_ = "/tmp/kez-remote-ns-" + std::to_string(getpid());
        ASSERT_EQ(Shell(std::string(VANTOR_BIN_DIR) + "/kez-host --make-rom " + base_ + ".rom > /dev/null"), 0);
    }
    void TearDown() override {
        Shell("ip netns del " + server_ + " > /dev/null 2>&1");
        Shell("ip netns del " + client_ + " > /dev/null 2>&1");
        Shell("rm -f " + base_ + ".rom " + base_ + ".img " + base_ + ".img.crashed");
    }
    // The client's exit status in a namespace: 0 served, 3 refused.
    int Reach(const std::string& ns, const std::string& address, const char* scenario = "reach") {
        return Shell("ip netns exec " + ns + " python3 " + KEZ_TESTS_DIR + "/gras_client.py " + address + ":" +
                     std::to_string(kGRASPort) + " " + scenario + " > /dev/null 2>&1");
    }
    // Runs kez-host in the server's namespace with `options`; `probe` is where it is reached from
    // its own namespace once up; `check` runs while it serves. kez-host ends on the client's exit.
    void Serve(const std::string& options, const std::string& probe, const std::function<void()>& check) {
        std::string output;
        int status = -1;
        std::thread host([&] {
            FILE* pipe = popen(("ip netns exec " + server_ + " " + VANTOR_BIN_DIR + "/kez-host --rom " + base_ +
                                ".rom --storage " + base_ + ".img --headless --heap-kb 2048 --remote-access" +
                                " --run-ms 240000 " + options + " 2>&1")
                                   .c_str(),
                               "r");
            if (!pipe) return;
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
            status = pclose(pipe);
        });
        bool up = Eventually([&] { return Reach(server_, probe) == 0; }, 90);
        if (up) check();
        EXPECT_EQ(Reach(server_, probe, "exit"), 0);
        host.join();
        EXPECT_TRUE(up) << output;
        EXPECT_EQ(status, 0) << output;
    }
    std::string tag_, server_, client_, base_;
};

TEST_F(RemoteNamespaces, AClientFromAnotherAddressIsRefusedUnlessTheServerListensThere) {
    Serve("", "127.0.0.1", [&] { EXPECT_EQ(Reach(client_, "10.213.7.1"), 3); });
    Serve("--remote-address 10.213.7.1", "10.213.7.1", [&] {
        EXPECT_EQ(Reach(client_, "10.213.7.1"), 0);
        EXPECT_EQ(Reach(server_, "127.0.0.1"), 3);  // now only there
    });
}

#if KEZ_HAS_DURNIX && KEZ_HAS_MORVEL
// kez-host with the host file-system library and the 68K environment: a host folder mounted
// through the server is a volume whose launcher directory the database rows list, describe, read
// resources from, launch from and delete from (tests/gras_client.py, scenario "host").
TEST(RemoteHost, AMountedFolderServesTheDatabaseRows) {
    std::string work = "/tmp/kez-remote-card-" + std::to_string(getpid());
    ClientRun run = RunClient(std::string("host ") + VANTOR_BIN_DIR + " " + work);
    EXPECT_EQ(run.status, 0) << run.output;
    if (run.status != 0) std::system(("tail -n 60 " + work + "/log").c_str());
    RemoveTree(work);
}

// The random UI-event tester drives a running 68K application: started over a session while the
// demo runs, its events reach the demo's own event loop (the count grows, the demo's "Save"
// button writes its note to the card volume) and its application switch moves between the demo
// and a copy of it (tests/gras_client.py, scenario "drive"). kez-host ends cleanly, without a
// sanitizer report.
TEST(RemoteHost, TheTesterDrivesTheRunningApplicationAndSwitchesBetweenTwo) {
    if (!std::filesystem::exists(std::string(VANTOR_BIN_DIR) + "/apps/VantorDemo.vrx"))
        GTEST_SKIP() << "the demo application is not built here";
    std::string work = "/tmp/kez-remote-drive-" + std::to_string(getpid());
    ClientRun run = RunClient(std::string("drive ") + VANTOR_BIN_DIR + " " + work + " 3");
    EXPECT_EQ(run.status, 0) << run.output;
    if (run.status != 0) std::system(("tail -n 80 " + work + "/log").c_str());
    RemoveTree(work);
}

// A 68K application ends holding the memory semaphore for writing and reading: the OS releases what
// it still held as its launch ends, so the server's requests that ask for the semaphore (a listing,
// an import) are answered, and kez-host ends cleanly (tests/gras_client.py, scenario "semaphore").
TEST(RemoteHost, AnApplicationThatEndsHoldingTheMemorySemaphoreLeavesTheServerServing) {
    std::string work = "/tmp/kez-remote-semaphore-" + std::to_string(getpid());
    ClientRun run = RunClient(std::string("semaphore ") + VANTOR_BIN_DIR + " " + work + " " + KEZ_SEMAPHORE_APP);
    EXPECT_EQ(run.status, 0) << run.output;
    if (run.status != 0) std::system(("tail -n 60 " + work + "/log").c_str());
    RemoveTree(work);
}
#endif

}  // namespace
}  // namespace kez::testing
