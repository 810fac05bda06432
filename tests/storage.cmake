# The OS's storage across starts of kez-host: a 68K application's records after clean ends, resets
# and kills, the autoload folder's imports, a damaged storage heap, and a search that kills the OS
# at moments spread over its life and checks what the next start finds.
if(TARGET kez-host AND TARGET morvel)
    vantor_68k_app(storage_app_few OUTPUT ${VANTOR_TEST_DIR}/storage-few SOURCES storage/StorageApp.c
                   DBNAME storage-few CREATOR StTf DEFINES STORAGE_OPS=40)
    vantor_68k_app(storage_app_loop OUTPUT ${VANTOR_TEST_DIR}/storage-loop SOURCES storage/StorageApp.c
                   DBNAME storage-loop CREATOR StTl)
    vantor_add_test(system_storage_tests ARCH host LABEL system.storage TIMEOUT 1200
                    SOURCES storage/StorageTest.cpp exits/ExitsKit.cpp
                    LIBS common_host
                    DEFINES VANTOR_TEST_DIR="${VANTOR_TEST_DIR}")
    add_dependencies(system_storage_tests kez-host kez morvel storage_app_few storage_app_loop)
endif()
