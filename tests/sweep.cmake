# The trap sweep: one 68K application calls every trap that Morvel's trap table serves (the list,
# SweepTraps.def, is generated from the table that trap-list prints, with the kit's Traps.def first)
# with arguments drawn from a seed, under morvel-run and in kez-host; trap-sweep drives it and fails
# when a call ends the OS process. The suite runs one fixed seed under each host; longer runs are
# trap-sweep's options.
if(TARGET kez-host AND TARGET morvel-run AND TARGET morvel AND TARGET trap-list)
    set(sweep_dir ${CMAKE_CURRENT_BINARY_DIR}/sweep)
    set(sweep_traps ${sweep_dir}/SweepTraps.def)
    # The names of the traps the kit does not declare come from their handlers in Morvel's source.
    file(GLOB sweep_glue CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/morvel/*/*.cpp)
    add_custom_command(OUTPUT ${sweep_traps}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${sweep_dir}
        COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/sweep/make_sweep_traps.py ${CMAKE_CURRENT_BINARY_DIR}/trap-list.txt
                ${CMAKE_SOURCE_DIR}/morvel/sdk/Traps.def ${CMAKE_SOURCE_DIR}/morvel ${sweep_traps}
        DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/trap-list.txt ${CMAKE_CURRENT_SOURCE_DIR}/sweep/make_sweep_traps.py
                ${CMAKE_SOURCE_DIR}/morvel/sdk/Traps.def ${sweep_glue}
        COMMENT "Generating the trap sweep's list from the trap table")
    vantor_68k_app(sweep_app OUTPUT ${VANTOR_TEST_DIR}/trap-sweep-app
                   SOURCES sweep/SweepApp.c sweep/SweepTraps.c sweep/SweepRaw.S
                   DBNAME "Morvel Sweep" CREATOR MvSw INCLUDES ${sweep_dir}
                   DEPENDS ${sweep_traps} ${CMAKE_CURRENT_SOURCE_DIR}/sweep/SweepTraps.h)
    vantor_add_library(trap_sweep_run ARCH host STATIC SOURCES sweep/SweepRun.cpp INCLUDES ${CMAKE_SOURCE_DIR}
                       LIBS common_host)
    vantor_add_executable(trap-sweep ARCH host SOURCES sweep/TrapSweep.cpp LIBS trap_sweep_run
                          DEFINES VANTOR_BIN_DIR="${VANTOR_BIN_DIR}"
                          VANTOR_SWEEP_APP="${VANTOR_TEST_DIR}/trap-sweep-app.vrx"
                          VANTOR_SWEEP_TRAPS="${sweep_traps}")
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
# The listed calls that once ended the OS process. The rows run one after another, some through 16
# boots of kez-host: on a loaded machine, with the OS side emulated, they take many minutes.
if(TARGET trap-sweep)
    foreach(host morvel-run kez-host)
        add_test(NAME trap_sweep.regressions.${host}
                 COMMAND trap-sweep --host ${host} --strict --keep-going --call-seconds 60
                         --regressions ${CMAKE_CURRENT_SOURCE_DIR}/sweep/Regressions.txt)
        set_tests_properties(trap_sweep.regressions.${host} PROPERTIES LABELS morvel.sweep TIMEOUT 1500
                             ENVIRONMENT "VANTOR_OS_ENTRY_TYPES=fatal")
    endforeach()
endif()
# The judgement of a report: the program's own wild access, or the OS's.
if(TARGET trap_sweep_run)
    vantor_add_test(sweep_judge_tests ARCH host LABEL morvel.sweep SOURCES sweep/SweepJudgeTest.cpp
                    INCLUDES ${CMAKE_SOURCE_DIR} LIBS trap_sweep_run)
endif()
