# Quillwatch headless ends when asked: SIGTERM during `dm` over 4 GB against Morvel's debugger nub
# (its memory held by the text windows' limit), at a spread of moments of its life, and while it
# runs scripts that would not end by themselves.
if(TARGET quillwatch AND TARGET morvel-run AND TARGET morvel)
    vantor_add_test(system_stop_tests ARCH host LABEL system.stops TIMEOUT 900
                    SOURCES stops/QuillwatchStopTest.cpp LIBS common_host
                    DEFINES MORVEL_RUN="${VANTOR_BIN_DIR}/morvel-run" QUILLWATCH="${VANTOR_BIN_DIR}/quillwatch"
                            MORVEL_DEBUG_APP="${VANTOR_TEST_DIR}/morvel-debugapp.vrx")
    add_dependencies(system_stop_tests quillwatch morvel-run morvel morvel_testapp)
endif()
