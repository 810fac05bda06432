// quillwatch: the remote 68K debugger program.
#include <signal.h>

#include "common/StopSignals.h"
#include "quillwatch/app/App.h"

// SIGINT and SIGTERM wait from the first instruction on until QuillwatchMain sets up its handlers
// and lets them through, so that a signal in the program's first moments ends it with the status
// of a clean end instead of by the signal's default action.
VANTOR_BLOCK_SIGNALS_AT_START(SIGINT, SIGTERM);

int main(int argc, char** argv) { return quillwatch::QuillwatchMain(argc, argv); }
