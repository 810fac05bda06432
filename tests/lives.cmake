# Quillwatch across a target's lives: the debugger's engine attached to the break-app under
# morvel-run and in kez-host, the target ended and started again on the same port; and a search of
# random commands with restarts at random moments (tests/lives/LivesTest.cpp says how to run it
# longer). The program runs in a network namespace of its own (kez-host's remote-access port is
# fixed).
if(TARGET kez-host AND TARGET morvel-run AND TARGET morvel AND TARGET quillwatch_engine AND TARGET breakpoints_app)
    vantor_add_test(system_lives_tests ARCH host LABEL system.lives TIMEOUT 1200
                    SOURCES lives/LivesTest.cpp exits/ExitsKit.cpp ${CMAKE_SOURCE_DIR}/kez/tests/OwnNetwork.cpp
                            ${CMAKE_SOURCE_DIR}/quillwatch/engine/debugger/tests/EngineTestSupport.cpp
                            ${CMAKE_SOURCE_DIR}/quillwatch/link/tests/support/DevSim.cpp
                    LIBS quillwatch_engine
                    DEFINES MORVEL_RUN="${VANTOR_BIN_DIR}/morvel-run" VANTOR_TEST_DIR="${VANTOR_TEST_DIR}")
    add_dependencies(system_lives_tests kez-host kez morvel morvel-run breakpoints_app)
endif()
