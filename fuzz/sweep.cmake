# The trap sweep from fuzz input: calls of a 68K application (trap, argument seed) run under
# morvel-run, each input in a process of its own (so the replay in the suite makes few of them).
if(TARGET trap_sweep_run)
    vantor_add_fuzz(trap_sweep ARCH host SOURCES ${CMAKE_SOURCE_DIR}/fuzz/sweep/trap_sweep.cpp
                    INCLUDES ${CMAKE_SOURCE_DIR} LIBS trap_sweep_run RUNS 40
                    DEFINES VANTOR_BIN_DIR="${VANTOR_BIN_DIR}"
                    VANTOR_SWEEP_APP="${VANTOR_TEST_DIR}/trap-sweep-app.vrx"
                    VANTOR_SWEEP_TRAPS="${CMAKE_BINARY_DIR}/tests/sweep/SweepTraps.def")
    add_dependencies(fuzz_trap_sweep sweep_app morvel-run)
endif()
