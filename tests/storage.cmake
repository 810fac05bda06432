# The OS's storage across starts of kez-host: a 68K application's records after clean ends, resets
# and kills, the autoload folder's imports, a damaged storage heap, and a search that kills the OS
# at moments spread over its life and checks what the next start finds; a full storage heap, a
# second process on the storage file, and imports over a database cut short; a disk that fills up
# and a limit of threads (the remote-access server's port is fixed: the tests run in a network of
# their own).
if(TARGET kez-host AND TARGET morvel)
    vantor_68k_app(storage_app_few OUTPUT ${VANTOR_TEST_DIR}/storage-few SOURCES storage/StorageApp.c
                   DBNAME storage-few CREATOR StTf DEFINES STORAGE_OPS=40)
    vantor_68k_app(storage_app_loop OUTPUT ${VANTOR_TEST_DIR}/storage-loop SOURCES storage/StorageApp.c
                   DBNAME storage-loop CREATOR StTl)
    vantor_68k_app(storage_app_fill OUTPUT ${VANTOR_TEST_DIR}/storage-fill SOURCES storage/StorageApp.c
                   DBNAME storage-fill CREATOR StTF DEFINES STORAGE_FILL=2)
    vantor_68k_app(storage_app_big OUTPUT ${VANTOR_TEST_DIR}/storage-big SOURCES storage/StorageApp.c
                   DBNAME storage-big CREATOR StTb DEFINES STORAGE_BIG=1)
    vantor_add_test(system_storage_tests ARCH host LABEL system.storage TIMEOUT 1200
                    SOURCES storage/StorageTest.cpp storage/FullStorageTest.cpp storage/HostRefusalTest.cpp storage/StorageKit.cpp
                            exits/ExitsKit.cpp ${CMAKE_SOURCE_DIR}/kez/tests/OwnNetwork.cpp
                    LIBS common_host
                    DEFINES VANTOR_TEST_DIR="${VANTOR_TEST_DIR}")
    add_dependencies(system_storage_tests kez-host kez morvel storage_app_few storage_app_loop storage_app_fill
                     storage_app_big)
endif()
