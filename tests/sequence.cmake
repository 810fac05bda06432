# The sequence search: one 68K application makes objects from a seed and runs random sequences of
# calls on them (deletions by other calls among them, and uses of what it still holds), checked
# against its model, under morvel-run and in kez-host; sequence-search drives it through the trap
# sweep's driver. The suite runs a short fixed seed under each host; longer runs are its options.
if(TARGET kez-host AND TARGET morvel-run AND TARGET morvel)
    set(sequence_form ${CMAKE_CURRENT_BINARY_DIR}/sequence-form-1000.bin)
    add_custom_command(OUTPUT ${sequence_form}
        COMMAND python3 ${CMAKE_SOURCE_DIR}/morvel/tests/capp/FormResource.py ${sequence_form}
        DEPENDS ${CMAKE_SOURCE_DIR}/morvel/tests/capp/FormResource.py)
    vantor_68k_app(sequence_app OUTPUT ${VANTOR_TEST_DIR}/sequence-app SOURCES sequence/SequenceApp.c
                   DBNAME "Morvel Sequence" CREATOR MvSq
                   PACK_ARGS --resource tFRM 1000 ${sequence_form} DEPENDS ${sequence_form})
    vantor_add_library(sequence_run ARCH host STATIC SOURCES sequence/SequenceRun.cpp INCLUDES ${CMAKE_SOURCE_DIR}
                       LIBS trap_sweep_run)
    vantor_add_executable(sequence-search ARCH host SOURCES sequence/SequenceSearch.cpp LIBS sequence_run
                          DEFINES VANTOR_BIN_DIR="${VANTOR_BIN_DIR}"
                          VANTOR_SEQUENCE_APP="${VANTOR_TEST_DIR}/sequence-app.vrx")
    add_dependencies(sequence-search sequence_app kez-host kez morvel morvel-run)
    # Two seeds of 150 steps under each host.
    foreach(host morvel-run kez-host)
        add_test(NAME sequence_search.${host} COMMAND sequence-search --host ${host} --seed 1 --seeds 2 --steps 150
                                                      --keep-going)
        set_tests_properties(sequence_search.${host} PROPERTIES LABELS morvel.sequence TIMEOUT 900)
    endforeach()
endif()
