# Application switches asked while no application runs, from a 68K caller (an alarm's launch) and
# from the random UI-event tester (over a remote-access session), in kez-host against the real Kez
# and Morvel. Each test runs in a network namespace of its own, where the remote-access server's
# fixed port is its own.
if(TARGET kez-host AND TARGET morvel AND TARGET morvel-run)
    vantor_68k_app(switch_app_self OUTPUT ${VANTOR_TEST_DIR}/switch-self SOURCES switches/SwitchApp.c
                   DBNAME switch-self CREATOR SwSf DEFINES SWITCH_MODE=1)
    vantor_68k_app(switch_app_brief_a OUTPUT ${VANTOR_TEST_DIR}/switch-brief-a SOURCES switches/SwitchApp.c
                   DBNAME switch-brief-a CREATOR SwBa DEFINES SWITCH_MODE=2)
    vantor_68k_app(switch_app_brief_b OUTPUT ${VANTOR_TEST_DIR}/switch-brief-b SOURCES switches/SwitchApp.c
                   DBNAME switch-brief-b CREATOR SwBb DEFINES SWITCH_MODE=3)
    # What an application registers ends with its launch (one build of tests/switches/LifeApp.c per
    # case): its next runs, after a switch to itself, meet none of it.
    set(life_modes notify LfNo 1 stream LfSt 2 alarm LfAl 3 held LfHe 4)
    set(life_apps)
    while(life_modes)
        list(POP_FRONT life_modes name creator mode)
        vantor_68k_app(life_app_${name} OUTPUT ${VANTOR_TEST_DIR}/life-${name} SOURCES switches/LifeApp.c
                       DBNAME life-${name} CREATOR ${creator} DEFINES LIFE_MODE=${mode})
        list(APPEND life_apps life_app_${name})
    endwhile()
    vantor_add_test(system_switch_tests ARCH host LABEL system.switches TIMEOUT 900
                    SOURCES switches/SwitchesTest.cpp switches/LifeTest.cpp exits/ExitsKit.cpp
                            ${CMAKE_SOURCE_DIR}/kez/tests/OwnNetwork.cpp
                    LIBS common_host
                    DEFINES VANTOR_TEST_DIR="${VANTOR_TEST_DIR}" KEZ_TESTS_DIR="${CMAKE_SOURCE_DIR}/kez/tests")
    add_dependencies(system_switch_tests kez-host kez morvel morvel-run switch_app_self switch_app_brief_a
                     switch_app_brief_b ${life_apps})
endif()
