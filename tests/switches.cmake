# Application switches asked while no application runs, from a 68K caller (an alarm's launch) and
# from the random UI-event tester (over a remote-access session), in kez-host against the real Kez
# and Morvel. Each test runs in a network namespace of its own, where the remote-access server's
# fixed port is its own.
if(TARGET kez-host AND TARGET morvel)
    vantor_68k_app(switch_app_self OUTPUT ${VANTOR_TEST_DIR}/switch-self SOURCES switches/SwitchApp.c
                   DBNAME switch-self CREATOR SwSf DEFINES SWITCH_MODE=1)
    vantor_68k_app(switch_app_brief_a OUTPUT ${VANTOR_TEST_DIR}/switch-brief-a SOURCES switches/SwitchApp.c
                   DBNAME switch-brief-a CREATOR SwBa DEFINES SWITCH_MODE=2)
    vantor_68k_app(switch_app_brief_b OUTPUT ${VANTOR_TEST_DIR}/switch-brief-b SOURCES switches/SwitchApp.c
                   DBNAME switch-brief-b CREATOR SwBb DEFINES SWITCH_MODE=3)
    vantor_add_test(system_switch_tests ARCH host LABEL system.switches TIMEOUT 900
                    SOURCES switches/SwitchesTest.cpp exits/ExitsKit.cpp
                            ${CMAKE_SOURCE_DIR}/kez/tests/OwnNetwork.cpp
                    LIBS common_host
                    DEFINES VANTOR_TEST_DIR="${VANTOR_TEST_DIR}" KEZ_TESTS_DIR="${CMAKE_SOURCE_DIR}/kez/tests")
    add_dependencies(system_switch_tests kez-host kez morvel switch_app_self switch_app_brief_a
                     switch_app_brief_b)
endif()
