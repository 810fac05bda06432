# Every way out of kez-host and morvel-run against every state a 68K application can be in (one
# build of tests/exits/ExitApp.c per state). Each test runs in a network namespace of its own,
# where the remote-access server's fixed port is its own.
if(TARGET kez-host AND TARGET morvel-run AND TARGET morvel)
    set(exit_modes events 1 compute 2 callback 3 sleep 4 tone 5 nub 6 return 7 fatal 8)
    set(exit_apps)
    while(exit_modes)
        list(POP_FRONT exit_modes name mode)
        vantor_68k_app(exits_app_${name} OUTPUT ${VANTOR_TEST_DIR}/exit-${name} SOURCES exits/ExitApp.c
                       DBNAME exit-${name} CREATOR Ex0${mode} DEFINES EXIT_MODE=${mode})
        list(APPEND exit_apps exits_app_${name})
    endwhile()
    vantor_add_test(system_exits_tests ARCH host LABEL system.exits TIMEOUT 900 GRAPHICAL
                    SOURCES exits/ExitsTest.cpp exits/ExitsKit.cpp exits/CloseWindow.cpp
                            ${CMAKE_SOURCE_DIR}/kez/tests/OwnNetwork.cpp
                    LIBS common_host X11
                    DEFINES VANTOR_TEST_DIR="${VANTOR_TEST_DIR}")
    add_dependencies(system_exits_tests kez-host kez morvel morvel-run ${exit_apps})
    # SIGTERM and SIGINT at a spread of moments of kez-host's and morvel-run's life (the suite runs a
    # few; VANTOR_EXIT_MOMENTS=all the whole spread), and kez-host's X server killed under it.
    vantor_add_test(system_exit_moments_tests ARCH host LABEL system.exits TIMEOUT 900
                    SOURCES exits/MomentsTest.cpp exits/ExitsKit.cpp
                    LIBS common_host
                    DEFINES VANTOR_TEST_DIR="${VANTOR_TEST_DIR}")
    add_dependencies(system_exit_moments_tests kez-host kez morvel morvel-run ${exit_apps})
endif()
