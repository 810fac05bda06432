# The OS's clock on a host whose clock is past 2038 or steps while applications wait, in kez-host
# and morvel-run, and a card folder's file dated 2039. The host clock the OS's programs see is moved
# by a preloaded shim of the tests' own (tests/clocks/ClockShim.c): built for i386 without the
# sanitizers, beside an empty x86-64 library of the same name that the shell and the emulator that
# start an i386 program load in its place.
# Kez's own clock tests (kez/CMakeLists.txt) run under the shim too.
set(clock_shim_dir ${VANTOR_TEST_DIR}/clock-shim/lib)
add_library(clock_shim MODULE clocks/ClockShim.c)
target_compile_options(clock_shim PRIVATE -m32 ${VANTOR_WARNINGS})
target_link_options(clock_shim PRIVATE -m32)
target_link_libraries(clock_shim PRIVATE dl)
set_target_properties(clock_shim PROPERTIES OUTPUT_NAME vantor-clock-shim
                      LIBRARY_OUTPUT_DIRECTORY ${clock_shim_dir}/i386-linux-gnu)
add_library(clock_shim_stub MODULE clocks/ClockShimStub.c)
target_compile_options(clock_shim_stub PRIVATE ${VANTOR_WARNINGS})
set_target_properties(clock_shim_stub PROPERTIES OUTPUT_NAME vantor-clock-shim
                      LIBRARY_OUTPUT_DIRECTORY ${clock_shim_dir}/x86_64-linux-gnu)

if(TARGET kez-host AND TARGET morvel-run AND TARGET morvel AND TARGET durnix)
    # 2039-06-01 00:00:00 UTC in OS seconds: the date the file application sets.
    set(clocks_set_date 4273344000)
    vantor_68k_app(clocks_app OUTPUT ${VANTOR_TEST_DIR}/clocks-app SOURCES clocks/ClockApp.c
                   DBNAME clocks-app CREATOR ClkA DEFINES CLOCK_SAMPLES=6 CLOCK_ROUNDS=1)
    vantor_68k_app(clocks_search_app OUTPUT ${VANTOR_TEST_DIR}/clocks-search SOURCES clocks/ClockApp.c
                   DBNAME clocks-search CREATOR ClkS DEFINES CLOCK_SAMPLES=2 CLOCK_ROUNDS=100000)
    vantor_68k_app(clocks_file_app OUTPUT ${VANTOR_TEST_DIR}/clocks-file SOURCES clocks/ClockApp.c
                   DBNAME clocks-file CREATOR ClkF DEFINES CLOCK_FILE CLOCK_FILE_SET_DATE=${clocks_set_date}ul)
    vantor_add_test(system_clocks_tests ARCH host LABEL system.clocks TIMEOUT 900
                    SOURCES clocks/ClocksTest.cpp clocks/ClocksKit.cpp exits/ExitsKit.cpp
                    LIBS common_host
                    DEFINES VANTOR_TEST_DIR="${VANTOR_TEST_DIR}" CLOCKS_FILE_SET_DATE=${clocks_set_date}ll)
    add_dependencies(system_clocks_tests kez-host kez morvel morvel-run durnix clock_shim clock_shim_stub
                     clocks_app clocks_search_app clocks_file_app)
endif()
