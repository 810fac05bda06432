// 68K applications that order, walk and list databases and keep files, against the real stand-in
// OS: under morvel-run and in kez-host (with the real Kez) under Xvfb. Each application checks its
// own steps and answers which failed; the stand-in's report must show none of the slots it reached
// declined or left without an answer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>

#include "morvel/tests/M68kTestKit.h"

namespace morvel::test {
namespace {

// A report file of the stand-in, named for this process and the application, removed first.
struct ReportFile {
    explicit ReportFile(const std::string& name) : path("/tmp/osdata-" + name + "-" + std::to_string(getpid())) {
        std::remove(path.c_str());
    }
    ~ReportFile() { std::remove(path.c_str()); }
    std::string path;
};

// The report's lines that name a slot declined, reached without any answer, or called through
// another function type than its entry's.
std::string Faults(const std::string& report) {
    std::istringstream in(report);
    std::string line, faults;
    while (std::getline(in, line))
        if (line.rfind("unserved ", 0) == 0 || line.rfind("declined ", 0) == 0 || line.rfind("mismatch ", 0) == 0)
            faults += line + "\n";
    return faults;
}

struct DataApp {
    const char* path;      // without .vrx
    const char* name;      // its database name, as the launcher shows it
    uint32_t success;      // what it answers when every step held
};

const DataApp kApps[] = {
    {OSSLOTS_DATA_APP, "OS Data App", 0x0DA70000},
    {OSSLOTS_FILE_APP, "OS File App", 0x0F1E0000},
    {OSSLOTS_EXCHANGE_APP, "OS Exchange App", 0x0E8C0000},
};

class DataAppTest : public ::testing::TestWithParam<DataApp> {};

TEST_P(DataAppTest, EveryStepHoldsUnderMorvelRun) {
    const DataApp& app = GetParam();
    ReportFile report(std::string("run-") + std::to_string(app.success));
    int status = -1;
    const std::string out = RunCommand("VANTOR_OS_REPORT=" + report.path + " timeout 300 " MORVEL_RUN " " +
                                           app.path + ".vrx 2>&1",
                                       &status);
    EXPECT_EQ(status, 0) << out;
    std::ostringstream expected;
    expected << "(0x" << std::hex << app.success << ")";
    EXPECT_NE(out.find(expected.str()), std::string::npos) << out;
    EXPECT_EQ(Faults(ReadText(report.path)), "");
}

TEST_P(DataAppTest, EveryStepHoldsInKezHost) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    const DataApp& app = GetParam();
    ReportFile report(std::string("host-") + std::to_string(app.success));
    setenv("VANTOR_OS_REPORT", report.path.c_str(), 1);
    {
        KezHostApp host(std::string(app.path) + ".vrx", app.name, "", 100, 480);
        unsetenv("VANTOR_OS_REPORT");
        ASSERT_FALSE(host.window.empty());
        std::smatch m;
        const std::regex ended(std::string(app.name) + " ended with 0x([0-9A-F]+)");
        std::string log;
        ASSERT_TRUE(Eventually([&] { return std::regex_search(log = host.Log(), m, ended); }, 300)) << log;
        EXPECT_EQ(std::stoul(m[1], nullptr, 16), app.success) << log;
    }
    // The report is written when kez-host shuts down.
    std::string text;
    ASSERT_TRUE(Eventually([&] { return !(text = ReadText(report.path)).empty(); }, 60));
    EXPECT_EQ(Faults(text), "");
}

INSTANTIATE_TEST_SUITE_P(Apps, DataAppTest, ::testing::ValuesIn(kApps),
                         [](const ::testing::TestParamInfo<DataApp>& info) {
                             std::string name = info.param.name;
                             std::erase(name, ' ');
                             return name;
                         });

}  // namespace
}  // namespace morvel::test
