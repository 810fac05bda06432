# The stateful search: the trap sweep's application in its stateful mode (arguments from the results
# of earlier calls, child instances, generations that switch to themselves in kez-host), driven by
# stateful-search through the sweep's driver. The suite runs one short fixed seed under each host.
if(TARGET kez-host AND TARGET morvel-run AND TARGET morvel AND TARGET trap-list)
    vantor_add_executable(stateful-search ARCH host SOURCES stateful/StatefulSearch.cpp LIBS trap_sweep_run
                          DEFINES VANTOR_BIN_DIR="${VANTOR_BIN_DIR}"
                          VANTOR_SWEEP_APP="${VANTOR_TEST_DIR}/trap-sweep-app.vrx"
                          VANTOR_SWEEP_TRAPS="${CMAKE_CURRENT_BINARY_DIR}/sweep/SweepTraps.def")
    add_dependencies(stateful-search sweep_app kez-host kez morvel morvel-run)
    add_test(NAME stateful_search.morvel-run
             COMMAND stateful-search --host morvel-run --seed 1 --count 200 --keep-going)
    add_test(NAME stateful_search.kez-host
             COMMAND stateful-search --host kez-host --seed 1 --count 200 --generations 3 --keep-going)
    set_tests_properties(stateful_search.morvel-run stateful_search.kez-host PROPERTIES LABELS morvel.stateful
                         TIMEOUT 600)
endif()
