# The stateful search from fuzz input: the trap sweep's target in the application's stateful mode
# (arguments from earlier results, child instances), run under morvel-run.
if(TARGET trap_sweep_run)
    vantor_add_fuzz(stateful_search ARCH host SOURCES ${CMAKE_SOURCE_DIR}/fuzz/sweep/trap_sweep.cpp
                    INCLUDES ${CMAKE_SOURCE_DIR} LIBS trap_sweep_run RUNS 20
                    DEFINES VANTOR_BIN_DIR="${VANTOR_BIN_DIR}" VANTOR_FUZZ_STATEFUL=1
                    VANTOR_SWEEP_APP="${VANTOR_TEST_DIR}/trap-sweep-app.vrx"
                    VANTOR_SWEEP_TRAPS="${CMAKE_BINARY_DIR}/tests/sweep/SweepTraps.def")
    add_dependencies(fuzz_stateful_search sweep_app morvel-run)
endif()
