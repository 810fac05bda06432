# Breakpoints never outlive a debug session in stored code: a 68K application installed by a remote
# import into kez-host's storage file, debugged through the nub's packets, and the OS ended by
# SIGTERM, a soft reset or kill -9 with breakpoints planted; and a search that ends debug sessions
# at random moments. The program runs in a network namespace of its own (the remote-access
# server's port is fixed).
if(TARGET kez-host AND TARGET morvel)
    vantor_68k_app(breakpoints_app OUTPUT ${VANTOR_TEST_DIR}/break-app SOURCES breakpoints/BreakApp.c
                   DBNAME break-app CREATOR BkAp)
    vantor_add_test(system_breakpoints_tests ARCH host LABEL system.breakpoints TIMEOUT 900
                    SOURCES breakpoints/BreakpointsTest.cpp exits/ExitsKit.cpp
                            ${CMAKE_SOURCE_DIR}/kez/tests/OwnNetwork.cpp
                    LIBS common_host
                    DEFINES VANTOR_TEST_DIR="${VANTOR_TEST_DIR}")
    add_dependencies(system_breakpoints_tests kez-host kez morvel breakpoints_app)
endif()
