# The sequence search from fuzz input: steps of the sequence application (operation, argument seed)
# run under morvel-run, each input in a process of its own (so the replay in the suite makes few);
# the seed inputs also run in kez-host.
if(TARGET sequence_run)
    vantor_add_fuzz(sequence_search ARCH host SOURCES ${CMAKE_SOURCE_DIR}/fuzz/sequence/sequence_search.cpp
                    INCLUDES ${CMAKE_SOURCE_DIR} LIBS sequence_run RUNS 20
                    DEFINES VANTOR_BIN_DIR="${VANTOR_BIN_DIR}"
                    VANTOR_SEQUENCE_APP="${VANTOR_TEST_DIR}/sequence-app.vrx")
    add_dependencies(fuzz_sequence_search sequence_app morvel-run kez-host kez morvel)
    # The seed inputs in kez-host too.
    if(NOT VANTOR_LIBFUZZER)
        add_test(NAME fuzz.sequence_search.kez-host COMMAND fuzz_sequence_search -runs=0
                 ${CMAKE_SOURCE_DIR}/fuzz/corpus/sequence_search)
        set_tests_properties(fuzz.sequence_search.kez-host PROPERTIES LABELS fuzz TIMEOUT 900
                             ENVIRONMENT "VANTOR_SEQUENCE_HOST=kez-host")
    endif()
endif()
