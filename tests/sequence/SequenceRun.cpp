#include "tests/sequence/SequenceRun.h"

#include <cstdio>
#include <set>
#include <sstream>

namespace vantor::sequence {

using namespace vantor::sweep;

namespace {

// The steps that may end the application (a use of a deleted object may be reported, and a report
// ends it; its own end; a reset, after which kez-host starts it again).
bool MayEnd(const std::string& name) {
    static const std::set<std::string> kEnding = {"StaleUse", "AppEnd", "Reset"};
    return kEnding.count(name) != 0;
}

// The application's first "seq mismatch" line, if any (after a reset kez-host starts the application
// again with the same steps: that run is judged too).
std::string Mismatch(const std::string& output) {
    const size_t at = output.find("] seq mismatch ");
    if (at == std::string::npos) return {};
    const size_t end = output.find('\n', at);
    return output.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
}

}  // namespace

uint32_t OptionsFor(Host host) {
    return host == Host::KezHost ? kOptKez : 0;
}

RunOptions SequenceRunOptions() {
    RunOptions options;
    options.appName = "Morvel Sequence";
    options.tag = "seq";
    options.callSeconds = 60;
    return options;
}

void RunSequence(const SweepPaths& paths, const SweepJob& job, const RunOptions& options,
                 SearchCounts* counts, std::vector<Failure>* failures) {
    const std::vector<std::pair<uint16_t, uint32_t>> list = job.listed;
    const uint32_t end = JobEnd(job);
    uint32_t next = list.empty() ? job.first : 0;
    while (next < end) {
        const RunResult r = RunSweepApp(paths, JobFrom(job, next), options);
        ++counts->runs;
        counts->steps += static_cast<uint32_t>(r.calls.size());
        Failure f;
        f.runFirst = next;
        if (!r.calls.empty()) {
            const CallLine& last = r.calls.back();
            // Listed steps number from 0 in each run.
            f.step = list.empty() ? last.call : next + last.call;
            f.op = last.trap;
            f.name = last.args;
        } else {
            f.step = next;
        }
        const std::string mismatch = Mismatch(r.output);
        if (r.end == RunEnd::NotStarted || r.calls.empty()) {
            f.reason = r.reason.empty() ? "the application made no step" : r.reason;
            f.report = r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
            ++counts->failures;
            failures->push_back(f);
            return;  // nothing would start the next run either
        }
        if (!mismatch.empty()) {
            f.reason = mismatch;
        } else if (r.end == RunEnd::OwnFault && MayEnd(f.name)) {
            // A use of a deleted object ran what its memory holds now as the program's own code or
            // pointer, which the CPU does not check (as the trap sweep's OWN-FAULT): listed, not counted.
            ++counts->ownFaults;
            std::printf("OWN-FAULT %s step %u %s: %s\n", HostName(options.host), f.step, f.name.c_str(),
                        r.reason.c_str());
            next = f.step + 1;
            continue;
        } else if (r.end == RunEnd::OsDied || r.end == RunEnd::OwnFault) {
            f.reason = r.reason;
            f.report = ReportTail(r);
        } else if (r.end == RunEnd::TimedOut) {
            f.reason = "no progress within " + std::to_string(options.callSeconds) + " s";
            f.report = ReportTail(r);
        } else if (r.end != RunEnd::Finished && !MayEnd(f.name)) {
            f.reason = std::string("the application ended (") +
                       (r.end == RunEnd::Restarted ? "the OS reset" : "a report, or an end by the OS") + ")";
            f.report = ReportTail(r);
        } else if (r.end == RunEnd::Finished) {
            return;
        } else {
            ++counts->endedByStep;
            next = f.step + 1;
            continue;
        }
        ++counts->failures;
        failures->push_back(f);
        next = f.step + 1;
    }
}

}  // namespace vantor::sequence
