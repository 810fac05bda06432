# The trap sweep: one 68K application calls every trap of the kit's Traps.def with arguments drawn
# from a seed, under morvel-run and in kez-host; trap-sweep drives it and fails when a call ends the
# OS process. The suite runs one fixed seed under each host; longer runs are trap-sweep's options.
if(TARGET kez-host AND TARGET morvel-run AND TARGET morvel)
    vantor_68k_app(sweep_app OUTPUT ${VANTOR_TEST_DIR}/trap-sweep-app SOURCES sweep/SweepApp.c sweep/SweepTraps.c
                   DBNAME "Morvel Sweep" CREATOR MvSw DEPENDS ${CMAKE_SOURCE_DIR}/morvel/sdk/Traps.def
                   ${CMAKE_CURRENT_SOURCE_DIR}/sweep/SweepTraps.h)
    vantor_add_library(trap_sweep_run ARCH host STATIC SOURCES sweep/SweepRun.cpp INCLUDES ${CMAKE_SOURCE_DIR}
                       LIBS common_host)
    vantor_add_executable(trap-sweep ARCH host SOURCES sweep/TrapSweep.cpp LIBS trap_sweep_run
                          DEFINES VANTOR_BIN_DIR="${VANTOR_BIN_DIR}"
                          VANTOR_SWEEP_APP="${VANTOR_TEST_DIR}/trap-sweep-app.vrx"
                          VANTOR_SWEEP_TRAPS="${CMAKE_SOURCE_DIR}/morvel/sdk/Traps.def")
    add_dependencies(trap-sweep sweep_app kez-host kez morvel morvel-run)
endif()
# One round of seed 1 (every trap once) under each host; every failure of the round is listed.
if(TARGET trap-sweep)
    foreach(host morvel-run kez-host)
        add_test(NAME trap_sweep.${host} COMMAND trap-sweep --host ${host} --seed 1 --keep-going --call-seconds 60)
        set_tests_properties(trap_sweep.${host} PROPERTIES LABELS morvel.sweep TIMEOUT 600
                             ENVIRONMENT "VANTOR_OS_ENTRY_TYPES=fatal")
    endforeach()
endif()
# The listed calls that once ended the OS process.
if(TARGET trap-sweep)
    foreach(host morvel-run kez-host)
        add_test(NAME trap_sweep.regressions.${host}
                 COMMAND trap-sweep --host ${host} --strict --keep-going --call-seconds 60
                         --regressions ${CMAKE_CURRENT_SOURCE_DIR}/sweep/Regressions.txt)
        set_tests_properties(trap_sweep.regressions.${host} PROPERTIES LABELS morvel.sweep TIMEOUT 600
                             ENVIRONMENT "VANTOR_OS_ENTRY_TYPES=fatal")
    endforeach()
endif()
