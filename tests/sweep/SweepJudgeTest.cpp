// The sweep's judgement of a sanitizer report: whether a wild access is the 68K program's own
// (OWN-FAULT, not counted) or the OS's (a failure). The reports are cut from real ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sweep/SweepRun.h"

namespace vantor::sweep {
namespace {

const char kSegv[] = "==1==ERROR: AddressSanitizer: SEGV on unknown address ";

// Translated code, which the sanitizer cannot unwind.
const char kTranslated[] = "    #0 0x1cce9df6  (/memfd:morvel-jit (deleted)+0x9df6)\n";

// Frames, innermost first, of the run that faulted and of what entered it.
const char kFetch[] =
    "    #0 0x80ac2b1 in FetchRaw ../../morvel/cpu/MorvelCpu.cpp:144\n"
    "    #1 0x80ac2b1 in morvel::MorvelMainLoop(morvel::EmulState*) ../../morvel/cpu/MorvelCpu.cpp:1739\n"
    "    #2 0x826f515 in morvel::MorvelRun(morvel::EmulState*) ../../morvel/cpu/MorvelCpu.cpp:1871\n"
    "    #3 0x826fa69 in morvel::Call68KCode(morvel::EmulState*, unsigned int, unsigned int) "
    "../../morvel/cpu/MorvelCpu.cpp:1903\n";
const char kRead[] =
    "    #0 0x80ac2b1 in Rd32 ../../morvel/cpu/MorvelCpu.cpp:120\n"
    "    #1 0x826f515 in morvel::MorvelRun(morvel::EmulState*) ../../morvel/cpu/MorvelCpu.cpp:1871\n"
    "    #2 0x826fa69 in morvel::Call68KCode(morvel::EmulState*, unsigned int, unsigned int) "
    "../../morvel/cpu/MorvelCpu.cpp:1903\n";
// The application's own run, from its launch.
const char kLaunch[] =
    "    #4 0x82d4e77 in morvel::ModuleLaunchEntry(unsigned short, void*, unsigned short) "
    "../../morvel/launch/AppLaunch.cpp:460\n"
    "    #5 0x8066569 in ModuleEntryPoint ../../common/module/ModuleEntry.cpp:12\n"
    "    #6 0x806f791 in main ../../morvel/tools/RunApp.cpp:438\n";
// A call of the application that ran a procedure: what follows the entry is the trap's glue, then
// the application's run.
const char kInCall[] =
    "    #9 0x8416511 in morvel::TrapDispatch(morvel::EmulState*, unsigned short) "
    "../../morvel/traps/TrapDispatch.cpp:17\n"
    "    #10 0x80ab766 in EnterTrap ../../morvel/cpu/MorvelCpu.cpp:810\n"
    "    #11 0x826f515 in morvel::MorvelRun(morvel::EmulState*) ../../morvel/cpu/MorvelCpu.cpp:1871\n"
    "    #12 0x82d4e77 in morvel::ModuleLaunchEntry(unsigned short, void*, unsigned short) "
    "../../morvel/launch/AppLaunch.cpp:460\n";
const char kFormHandler[] =
    "    #4 0x8420000 in RunHandler ../../morvel/traps/FormGlue.cpp:300\n"
    "    #5 0x3e008756 in Dispatch ../../standin/os/ui/Forms.cpp:108\n";
const char kAttention[] =
    "    #4 0x84201e3 in AttnBridge ../../morvel/traps/UiServiceGlue.cpp:443\n"
    "    #5 0x3e008756 in Call ../../standin/os/ui/Attention.cpp:108\n";
const char kNotification[] =
    "    #4 0x84201e3 in morvel::SysNotifyBridge(SysNotifyParamType*) ../../morvel/traps/SystemGlue.cpp:1080\n"
    "    #5 0x3e008756 in Broadcast ../../standin/os/Notify.cpp:210\n";
// A sound stream's task: no run of the application is further out.
const char kStreamTask[] =
    "    #4 0x84201e3 in morvel::SndStreamBridge(void*, unsigned int, void*, unsigned int) "
    "../../morvel/traps/SystemGlue.cpp:1105\n"
    "    #5 0x3e008756 in StreamTask ../../standin/os/Sound.cpp:400\n"
    "    #6 0x3c6cc2d4 in start_thread (/lib/i386-linux-gnu/libc.so.6+0x232d4)\n";
// The OS's own access of the program's memory.
const char kGlueAccess[] =
    "    #0 0x80ac2b1 in morvel::Read68KUInt32(unsigned int, unsigned int) ../../morvel/glue/MorvelCommon.cpp:80\n"
    "    #1 0x8416511 in FldGlue ../../morvel/traps/FieldGlue.cpp:17\n";

TEST(SweepJudge, TellsTheProgramsOwnWildAccessFromTheOs) {
    // The argument bytes of the instance's calls: an attention callback 0x00038000 and a pointer
    // 0x1a523560 among them, and zeros.
    const std::vector<std::string> arguments = {"000b1da0514400fff6b8000380000000", "1a5235600000", "00000009"};
    // The traps of those calls: none hands over a notification's or a sound stream's procedure.
    const std::vector<std::string> traps = {"AttnGetAttention", "MemPtrNew", "FrmDrawForm"};
    struct Case {
        const char* what;
        std::string address;
        std::string frames;
        bool own;
    } cases[] = {
        {"the application's code, from its launch", "0x00000000", std::string(kFetch) + kLaunch, true},
        {"a procedure run within one of its calls", "0x00001234", std::string(kFetch) + kFormHandler + kInCall,
         true},
        {"a held callback at the address it passed", "0x00038000", std::string(kFetch) + kAttention + kInCall,
         true},
        {"a held callback reading near a pointer it passed", "0x1a523570", std::string(kRead) + kAttention + kInCall,
         true},
        {"a held callback at a small address it passed", "0x00000009", std::string(kFetch) + kAttention + kInCall,
         true},
        {"a held callback of a kind it handed over, at another address", "0x00412000",
         std::string(kFetch) + kAttention + kInCall, true},
        {"translated code, whose stack ends in it", "0x00412000", kTranslated, true},
        {"a notification of an earlier generation", "0x6b6e5455",
         std::string(kFetch) + kNotification + kInCall, false},
        {"a held callback at address 0", "0x00000000", std::string(kFetch) + kNotification + kInCall, false},
        {"a notification's callback reading near no pointer it passed", "0x1a524000",
         std::string(kRead) + kNotification + kInCall, false},
        {"a sound stream's task at an address the running instance passed", "0x00038000", std::string(kRead) + kStreamTask, true},
        {"a sound stream's task at an address never passed", "0x00500000", std::string(kRead) + kStreamTask,
         false},
        {"the glue's own access", "0x00038000", std::string(kGlueAccess) + kInCall, false},
    };
    auto reasonAt = [](const std::string& address) {
        return std::string(kSegv) + address + " (pc 0x80ac2b1 bp 0x1 sp 0x2 T0)";
    };
    auto report = [&](const std::string& address, const std::string& frames) {
        return "[0000] sweep 12 238 1 -\nAddressSanitizer:DEADLYSIGNAL\n" + reasonAt(address) +
               "\n==1==The signal is caused by a READ memory access.\n" + frames + "\nSUMMARY: AddressSanitizer: SEGV\n";
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApplicationsOwnFault(report(c.address, c.frames), reasonAt(c.address), arguments, traps), c.own)
            << c.what;
    // Opening the list of attentions hands no callback over: one that runs there is the OS's.
    EXPECT_FALSE(ApplicationsOwnFault(report("0x00412000", std::string(kFetch) + kAttention + kInCall),
                                      reasonAt("0x00412000"), arguments, {"AttnListOpen"}));
}

}  // namespace
}  // namespace vantor::sweep
