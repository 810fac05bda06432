// The sequence search's runs: the sequence application (SequenceApp.c) through the trap sweep's
// driver (its parameter resource and its progress lines, with the word "seq"), and the judgement of
// each run: a step fails when it ends the OS process, when the application reports a difference
// from its model ("seq mismatch ..."), or when the application ends at a step that may not end it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/sweep/SweepRun.h"

namespace vantor::sequence {

// The options word of the application's parameters (SequenceApp.c's kOpt*).
constexpr uint32_t kOptKez = 1u << 0;     // the host runs Kez: it translates 68K form resources and draws
constexpr uint32_t kOptNoEnds = 1u << 1;  // no step that may end the application or the OS

// What a host offers the application: kez-host runs Kez, morvel-run does not.
uint32_t OptionsFor(sweep::Host host);

// The driver's options for the sequence application.
sweep::RunOptions SequenceRunOptions();

struct Failure {
    uint32_t step = 0;      // the step (for listed steps, its index in the list)
    uint32_t runFirst = 0;  // the first step of the run it failed in
    uint16_t op = 0;
    std::string name;    // the operation's name
    std::string reason;  // the report's first line, the mismatch, or how the application ended
    std::string report;  // the lines that tell more (the sanitizer's report, the host's last output)
};

struct SearchCounts {
    uint32_t steps = 0, runs = 0, endedByStep = 0, ownFaults = 0, failures = 0;
};

// Runs the job's steps (the seed's first..first+count-1, or the listed ones), in as many runs of
// the application as the steps that end it need; each failure is added to `failures` (the search
// goes on after it at the next step).
void RunSequence(const sweep::SweepPaths& paths, const sweep::SweepJob& job, const sweep::RunOptions& options,
                 SearchCounts* counts, std::vector<Failure>* failures);

}  // namespace vantor::sequence
