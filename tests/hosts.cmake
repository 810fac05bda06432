# One deterministic 68K application on every host Morvel runs on: morvel-run (i386), kez-host, and
# morvel-run for ARM from the small ARM build (VANTOR_ARM_BUILD_DIR, which ./test.sh makes first)
# under qemu-arm; their trace lines are compared byte for byte.
if(TARGET kez-host AND TARGET morvel-run AND TARGET morvel)
    vantor_68k_app(hosts_app OUTPUT ${VANTOR_TEST_DIR}/hosts-app SOURCES hosts/HostsApp.c DBNAME "Hosts Diff"
                   CREATOR HsDf STACK 16384)
    set(VANTOR_ARM_BUILD_DIR ${CMAKE_SOURCE_DIR}/build/arm CACHE PATH
        "The small ARM build (morvel/directcall) whose morvel-run the hosts test runs")
    vantor_add_test(hosts_tests ARCH host LABEL morvel.hosts TIMEOUT 3600
                    SOURCES hosts/HostsTest.cpp LIBS common_host INCLUDES ${CMAKE_SOURCE_DIR}
                    DEFINES VANTOR_TEST_DIR="${VANTOR_TEST_DIR}" VANTOR_ARM_BUILD_DIR="${VANTOR_ARM_BUILD_DIR}")
    add_dependencies(hosts_tests hosts_app kez-host kez morvel morvel-run)
endif()
