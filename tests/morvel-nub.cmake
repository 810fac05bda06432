# The debugger against Morvel's debugger nub: Quillwatch's engine attaches over TCP to a 68K
# application that morvel-run runs, stops at its TRAP #0, is inspected and written, stops at a
# breakpoint, single-steps and finishes; and the shipped demo, stopped at its start, debugged the same
# way, with the symbol file the kit writes beside it.
if(TARGET morvel-run AND TARGET quillwatch_engine AND TARGET vantor_demo)
    vantor_add_test(morvel_nub_debugger_tests ARCH host LABEL morvel.nub
                    SOURCES morvel-nub/NubDebuggerTest.cpp
                            ${CMAKE_SOURCE_DIR}/quillwatch/engine/debugger/tests/EngineTestSupport.cpp
                            ${CMAKE_SOURCE_DIR}/quillwatch/link/tests/support/DevSim.cpp
                    LIBS quillwatch_engine
                    DEFINES MORVEL_RUN="${VANTOR_BIN_DIR}/morvel-run"
                            MORVEL_DEBUG_APP="${VANTOR_TEST_DIR}/morvel-debugapp"
                            VANTOR_DEMO_APP="${VANTOR_BIN_DIR}/apps/VantorDemo"
                            MORVEL_FORM_APP="${VANTOR_TEST_DIR}/morvel-formapp")
    add_dependencies(morvel_nub_debugger_tests morvel-run morvel-sym morvel_testapp vantor_demo morvel_formapp)
endif()
