# 68K applications under kez-host reaching the desktop: sound into an ALSA file PCM (and sound
# streams across a soft reset), the clipboard with another X client, beaming into Kez's spool
# files, PIM records through Kez's exchange files, and the desktop link with a desktop peer in
# Python, in a network namespace of the test's own; and the same applications under morvel-run,
# where Kez's services are missing.
# One at a time with Kez's exchange tests (SERIAL): Kez keeps the exchanged records in files of
# fixed names in /tmp. The tests that use those files also hold a lock on a file, so that two test
# runs on one machine take turns with them too.
if(TARGET kez-host AND TARGET morvel AND TARGET brontel AND TARGET sockra)
    set(desktop_dir ${CMAKE_CURRENT_SOURCE_DIR}/system/desktop)
    set(desktop_form ${CMAKE_CURRENT_BINARY_DIR}/desktop-form-1000.bin)
    add_custom_command(OUTPUT ${desktop_form}
        COMMAND python3 ${PROJECT_SOURCE_DIR}/morvel/tests/capp/FormResource.py ${desktop_form}
        DEPENDS ${PROJECT_SOURCE_DIR}/morvel/tests/capp/FormResource.py)
    vantor_68k_app(desktop_sound_app OUTPUT ${VANTOR_TEST_DIR}/desktop-sound SOURCES ${desktop_dir}/SoundApp.c
                   DBNAME "Desktop Sound" CREATOR DkSn)
    vantor_68k_app(desktop_sound_reset_app OUTPUT ${VANTOR_TEST_DIR}/desktop-sound-reset
                   SOURCES ${desktop_dir}/SoundResetApp.c DBNAME "Desktop Sound Reset" CREATOR DkSr)
    vantor_68k_app(desktop_beam_app OUTPUT ${VANTOR_TEST_DIR}/desktop-beam SOURCES ${desktop_dir}/BeamApp.c
                   DBNAME "Desktop Beam" CREATOR DkBm)
    vantor_68k_app(desktop_pim_app OUTPUT ${VANTOR_TEST_DIR}/desktop-pim SOURCES ${desktop_dir}/PimApp.c
                   DBNAME "Desktop PIM" CREATOR DkPm)
    vantor_68k_app(desktop_clipboard_app OUTPUT ${VANTOR_TEST_DIR}/desktop-clipboard
                   SOURCES ${desktop_dir}/ClipboardApp.c DBNAME "Desktop Clipboard" CREATOR DkCb
                   PACK_ARGS --resource tFRM 1000 ${desktop_form} DEPENDS ${desktop_form})
    vantor_add_test(system_desktop_tests ARCH host LABEL system.desktop TIMEOUT 600 SERIAL GRAPHICAL
                    SOURCES system/DesktopTest.cpp INCLUDES ${PROJECT_SOURCE_DIR}
                    DEFINES VANTOR_TEST_DIR="${VANTOR_TEST_DIR}")
    add_dependencies(system_desktop_tests kez-host kez sockra brontel morvel morvel-run desktop_sound_app
                     desktop_sound_reset_app desktop_beam_app desktop_pim_app desktop_clipboard_app)
endif()
