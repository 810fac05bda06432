# The unload of the modules at a soft reset and at the OS's end: nothing a module allocates
# outlives it (kez-host with module-watch preloaded, the leak check of module unloads that stands
# in for LeakSanitizer where the OS side runs emulated), and no thread runs a module's code after
# its unload (a search that unloads the 68K environment while its sound stream's callbacks run).
if(TARGET kez-host AND TARGET morvel AND TARGET sockra AND TARGET durnix AND TARGET brontel AND VANTOR_SANITIZE)
    vantor_68k_app(unload_app OUTPUT ${VANTOR_TEST_DIR}/unload-app SOURCES unload/UnloadApp.c
                   DBNAME unload-app CREATOR Unld)
    # Built without the sanitizer: it reaches the sanitizer of the program it is preloaded into.
    add_library(module_watch SHARED unload/ModuleWatch.cpp)
    set_target_properties(module_watch PROPERTIES PREFIX "" OUTPUT_NAME module-watch
                                                  LIBRARY_OUTPUT_DIRECTORY ${VANTOR_BIN_DIR})
    target_compile_options(module_watch PRIVATE -m32 ${VANTOR_WARNINGS})
    target_link_options(module_watch PRIVATE -m32)
    target_link_libraries(module_watch PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
    vantor_add_test(system_unload_tests ARCH host LABEL system.unload TIMEOUT 1200
                    SOURCES unload/UnloadTest.cpp exits/ExitsKit.cpp
                    LIBS common_host
                    DEFINES VANTOR_TEST_DIR="${VANTOR_TEST_DIR}" MODULE_WATCH="$<TARGET_FILE:module_watch>")
    add_dependencies(system_unload_tests kez-host kez morvel sockra durnix brontel unload_app module_watch)
    # In-process, with Kez's objects linked in (as Kez's own tests) and Morvel loaded by its loader.
    kez_add_test(system_stream_unload_tests system.unload unload/StreamUnloadTest.cpp)
    target_compile_definitions(system_stream_unload_tests PRIVATE VANTOR_TEST_DIR="${VANTOR_TEST_DIR}")
    add_dependencies(system_stream_unload_tests morvel unload_app)
endif()
