# The stand-in OS's database files on volumes, read through a file-system library of byte strings.
vantor_add_fuzz(standin_volume_databases ARCH os32
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/standin/VolumeDatabasesFuzz.cpp
                INCLUDES ${CMAKE_SOURCE_DIR}
                LIBS standin_os module_os32 common_os32 vantor::gtk2_os32 vantor::alsa_os32 Threads::Threads
                     ${CMAKE_DL_LIBS}
                CORPUS ${CMAKE_CURRENT_LIST_DIR}/standin/corpus/volume_databases)
# The stand-in UI library's scroll bars, given values and the pen by 68K callers.
vantor_add_fuzz(standin_scroll_bar ARCH os32
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/standin/ScrollBarFuzz.cpp
                INCLUDES ${CMAKE_SOURCE_DIR}
                LIBS standin_os module_os32 common_os32 Threads::Threads ${CMAKE_DL_LIBS})
# The stand-in OS's exchange sockets and desktop-link settings, named and filled by their callers.
vantor_add_fuzz(standin_exchange ARCH os32
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/standin/ExchangeFuzz.cpp
                INCLUDES ${CMAKE_SOURCE_DIR}
                LIBS standin_os module_os32 common_os32 Threads::Threads ${CMAKE_DL_LIBS}
                CORPUS ${CMAKE_CURRENT_LIST_DIR}/standin/corpus/exchange)
# Bitmaps whose compressed bits callers hand over, made plain and compressed again by the OS.
vantor_add_fuzz(standin_bitmap_compress ARCH os32
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/standin/BitmapCompressFuzz.cpp
                INCLUDES ${CMAKE_SOURCE_DIR}
                LIBS standin_os module_os32 common_os32 Threads::Threads ${CMAKE_DL_LIBS})
# The stand-in OS's card-stream readers and writers and the text calls that read a caller's text.
vantor_add_fuzz(standin_imc_streams ARCH os32
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/standin/ImcStreamsFuzz.cpp
                INCLUDES ${CMAKE_SOURCE_DIR}
                LIBS standin_os module_os32 common_os32 Threads::Threads ${CMAKE_DL_LIBS}
                CORPUS ${CMAKE_CURRENT_LIST_DIR}/standin/corpus/imc_streams)
# The stand-in OS's data slots: file streams, the exchange registry and database images, as 68K
# callers hand them.
vantor_add_fuzz(standin_data ARCH os32
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/standin/DataFuzz.cpp
                INCLUDES ${CMAKE_SOURCE_DIR}
                LIBS standin_os module_os32 common_os32 Threads::Threads ${CMAKE_DL_LIBS}
                CORPUS ${CMAKE_CURRENT_LIST_DIR}/standin/corpus/data)
# The debugger nub's breakpoint journal as a boot reads it back from the storage and puts words back.
vantor_add_fuzz(standin_breakpoint_journal ARCH os32
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/standin/BreakpointJournalFuzz.cpp
                INCLUDES ${CMAKE_SOURCE_DIR}
                LIBS standin_os module_os32 common_os32 Threads::Threads ${CMAKE_DL_LIBS}
                CORPUS ${CMAKE_CURRENT_LIST_DIR}/standin/corpus/breakpoint_journal)
