# What one task of the OS owns stays that task's: a 68K probe application checks its own current
# database, resources and last error in a loop while the remote-access server's sessions walk the
# store and launch applications on their own tasks, in kez-host against the real Kez and Morvel,
# and a seeded search of random remote requests (VANTOR_TASKS_SEED, VANTOR_TASKS_SEEDS,
# VANTOR_TASKS_REQUESTS). Each test runs in a network namespace of its own, where the server's fixed
# port is its own.
if(TARGET kez-host AND TARGET morvel)
    vantor_68k_app(tasks_probe_app OUTPUT ${VANTOR_TEST_DIR}/tasks-probe SOURCES tasks/ProbeApp.c
                   DBNAME tasks-probe CREATOR TkPr
                   DEFINES PROBE_OTHER=0)
    vantor_68k_app(tasks_other_app OUTPUT ${VANTOR_TEST_DIR}/tasks-other SOURCES tasks/ProbeApp.c
                   DBNAME tasks-other CREATOR TkOt
                   DEFINES PROBE_OTHER=1)
    vantor_add_test(system_tasks_tests ARCH host LABEL system.tasks TIMEOUT 1200
                    SOURCES tasks/TasksTest.cpp exits/ExitsKit.cpp ${CMAKE_SOURCE_DIR}/kez/tests/OwnNetwork.cpp
                    LIBS common_host
                    DEFINES VANTOR_TEST_DIR="${VANTOR_TEST_DIR}")
    add_dependencies(system_tasks_tests kez-host kez morvel tasks_probe_app tasks_other_app)
endif()
