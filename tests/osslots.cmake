# Every OS slot that the modules reach, against the real stand-in OS and the real Kez: a 68K
# application generated from Morvel's trap table calls every installed trap (in kez-host under
# Xvfb and in morvel-run), a 68K application that calls an unimplemented trap sees its alert, and a
# 68K application keeps records and preferences in the stand-in's store; others work the window
# manager and read back what they drew, compute with the system (rectangles, time and dates,
# sorting, digests, traces), talk over the host link, use events, notifications,
# launches and alarms, the device's settings, passwords and sounds, and the text, locale, float and
# card-stream services. Three more (label standin.data) order and list databases, keep file
# streams, and use the exchange registry and application fonts.
if(TARGET kez-host AND TARGET morvel-run AND TARGET morvel_core)
    set(osslots_dir ${CMAKE_CURRENT_SOURCE_DIR}/osslots)
    vantor_add_executable(trap-list ARCH os32 SOURCES osslots/TrapList.cpp
                          $<TARGET_OBJECTS:module_glue_noentry_os32> LIBS morvel_core standin_os)
    set(trap_list ${CMAKE_CURRENT_BINARY_DIR}/trap-list.txt)
    set(sweep_source ${CMAKE_CURRENT_BINARY_DIR}/TrapSweep.S)
    add_custom_command(OUTPUT ${trap_list} ${sweep_source}
        COMMAND $<TARGET_FILE:trap-list> > ${trap_list}
        COMMAND python3 ${osslots_dir}/make_sweep.py ${trap_list} ${sweep_source}
        DEPENDS trap-list ${osslots_dir}/make_sweep.py
        COMMENT "Generating the trap-sweep application from the trap table")
    vantor_68k_app(osslots_sweepapp OUTPUT ${VANTOR_TEST_DIR}/osslots-sweep SOURCES ${sweep_source}
                   DBNAME "OS Trap Sweep" CREATOR OsSw)
    vantor_68k_app(osslots_unimplementedapp OUTPUT ${VANTOR_TEST_DIR}/osslots-unimplemented
                   SOURCES osslots/UnimplementedApp.c DBNAME "OS Unimplemented Trap" CREATOR OsUt)
    vantor_68k_app(osslots_databaseapp OUTPUT ${VANTOR_TEST_DIR}/osslots-database
                   SOURCES osslots/DatabaseApp.c DBNAME "OS Database App" CREATOR OsDb)
    vantor_68k_app(osslots_windowapp OUTPUT ${VANTOR_TEST_DIR}/osslots-window
                   SOURCES osslots/WindowApp.c DBNAME "OS Window App" CREATOR OsWn)
    vantor_68k_app(osslots_utilityapp OUTPUT ${VANTOR_TEST_DIR}/osslots-utility
                   SOURCES osslots/UtilityApp.c DBNAME "OS Utility App" CREATOR OsUy)
    vantor_68k_app(osslots_serialapp OUTPUT ${VANTOR_TEST_DIR}/osslots-serial
                   SOURCES osslots/SerialApp.c DBNAME "OS Serial App" CREATOR OsSe)
    vantor_68k_app(osslots_connectionapp OUTPUT ${VANTOR_TEST_DIR}/osslots-connection
                   SOURCES osslots/ConnectionApp.c DBNAME "OS Connection App" CREATOR OsCn)
    vantor_68k_app(osslots_systemapp OUTPUT ${VANTOR_TEST_DIR}/osslots-system
                   SOURCES osslots/SystemApp.c DBNAME "OS System App" CREATOR OsSy)
    vantor_68k_app(osslots_deviceapp OUTPUT ${VANTOR_TEST_DIR}/osslots-device
                   SOURCES osslots/DeviceApp.c DBNAME "OS Device App" CREATOR OsDe)
    vantor_68k_app(osslots_textapp OUTPUT ${VANTOR_TEST_DIR}/osslots-text
                   SOURCES osslots/TextApp.c DBNAME "OS Text App" CREATOR OsTx)
    # Menus, the command bar, the insertion point, the shift indicator and find's result lines,
    # with the menu bar and bitmap of the views application's resources.
    set(ui_resources ${CMAKE_CURRENT_BINARY_DIR}/osslots-ui)
    add_custom_command(OUTPUT ${ui_resources}-form.bin ${ui_resources}-bitmap.bin ${ui_resources}-menu.bin
                              ${ui_resources}-alert.bin
        COMMAND python3 ${CMAKE_SOURCE_DIR}/morvel/tests/capp/ViewsResource.py ${ui_resources}-form.bin
                ${ui_resources}-bitmap.bin ${ui_resources}-menu.bin ${ui_resources}-alert.bin
        DEPENDS ${CMAKE_SOURCE_DIR}/morvel/tests/capp/ViewsResource.py)
    vantor_68k_app(osslots_uiservicesapp OUTPUT ${VANTOR_TEST_DIR}/osslots-uiservices
                   SOURCES osslots/UiServicesApp.c DBNAME "OS UI Services App" CREATOR OsUs
                   PACK_ARGS --resource MBAR 1300 ${ui_resources}-menu.bin --resource Tbmp 1200 ${ui_resources}-bitmap.bin
                   DEPENDS ${ui_resources}-menu.bin ${ui_resources}-bitmap.bin)

    # Every slot that the modules' code names is served or declined by the stand-in.
    vantor_add_executable(os-slot-table ARCH os32 SOURCES osslots/SlotTable.cpp LIBS standin_os)
    add_test(NAME osslots_called_slots_answered
             COMMAND sh -c "python3 ${CMAKE_SOURCE_DIR}/tools/list-os-slots.py ${CMAKE_SOURCE_DIR} | $<TARGET_FILE:os-slot-table> --check")
    set_tests_properties(osslots_called_slots_answered PROPERTIES LABELS standin.slots)

    vantor_add_test(osslots_tests ARCH os32 LABEL standin.slots TIMEOUT 1800 GRAPHICAL
                    SOURCES osslots/OsSlotsTest.cpp ${CMAKE_SOURCE_DIR}/morvel/tests/M68kTestKit.cpp
                            $<TARGET_OBJECTS:module_glue_os32>
                    LIBS morvel_core standin_os
                    DEFINES MORVEL_RUN="${VANTOR_BIN_DIR}/morvel-run"
                            OSSLOTS_SWEEP_APP="${VANTOR_TEST_DIR}/osslots-sweep"
                            OSSLOTS_UNIMPLEMENTED_APP="${VANTOR_TEST_DIR}/osslots-unimplemented"
                            OSSLOTS_DATABASE_APP="${VANTOR_TEST_DIR}/osslots-database"
                            OSSLOTS_WINDOW_APP="${VANTOR_TEST_DIR}/osslots-window"
                            OSSLOTS_UTILITY_APP="${VANTOR_TEST_DIR}/osslots-utility"
                            OSSLOTS_SERIAL_APP="${VANTOR_TEST_DIR}/osslots-serial"
                            OSSLOTS_CONNECTION_APP="${VANTOR_TEST_DIR}/osslots-connection"
                            OSSLOTS_SYSTEM_APP="${VANTOR_TEST_DIR}/osslots-system"
                            OSSLOTS_DEVICE_APP="${VANTOR_TEST_DIR}/osslots-device"
                            OSSLOTS_TEXT_APP="${VANTOR_TEST_DIR}/osslots-text"
                            OSSLOTS_UI_SERVICES_APP="${VANTOR_TEST_DIR}/osslots-uiservices"
                            OSSLOTS_TRAP_LIST="${trap_list}")
    add_dependencies(osslots_tests osslots_sweepapp osslots_connectionapp osslots_unimplementedapp osslots_databaseapp
                     osslots_windowapp
                     osslots_utilityapp osslots_serialapp
                     osslots_systemapp osslots_deviceapp
                     osslots_textapp osslots_uiservicesapp
                     kez-host kez morvel morvel-run)

    # 68K applications that sort, walk and list databases, keep files, and exchange data.
    vantor_68k_app(osslots_dataapp OUTPUT ${VANTOR_TEST_DIR}/osslots-data
                   SOURCES osslots/DataApp.c DBNAME "OS Data App" CREATOR OsDa)
    vantor_68k_app(osslots_fileapp OUTPUT ${VANTOR_TEST_DIR}/osslots-file
                   SOURCES osslots/FileApp.c DBNAME "OS File App" CREATOR OsFa)
    vantor_68k_app(osslots_exchangeapp OUTPUT ${VANTOR_TEST_DIR}/osslots-exchange
                   SOURCES osslots/ExchangeApp.c DBNAME "OS Exchange App" CREATOR OsEa)
    vantor_add_test(osslots_data_tests ARCH os32 LABEL standin.data TIMEOUT 900 GRAPHICAL
                    SOURCES osslots/DataSlotsTest.cpp ${CMAKE_SOURCE_DIR}/morvel/tests/M68kTestKit.cpp
                            $<TARGET_OBJECTS:module_glue_os32>
                    LIBS morvel_core standin_os
                    DEFINES MORVEL_RUN="${VANTOR_BIN_DIR}/morvel-run"
                            OSSLOTS_DATA_APP="${VANTOR_TEST_DIR}/osslots-data"
                            OSSLOTS_FILE_APP="${VANTOR_TEST_DIR}/osslots-file"
                            OSSLOTS_EXCHANGE_APP="${VANTOR_TEST_DIR}/osslots-exchange")
    add_dependencies(osslots_data_tests osslots_dataapp osslots_fileapp osslots_exchangeapp kez-host kez morvel morvel-run)
endif()
