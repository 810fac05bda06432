# The bootstrap load's hardware-init file: any line through its line reader.
vantor_add_fuzz(quillwatch_debugger_bootinit ARCH host
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/quillwatch-debugger-bootinit/BootInitFuzz.cpp
                LIBS quillwatch_engine CORPUS ${CMAKE_CURRENT_LIST_DIR}/quillwatch-debugger-bootinit/corpus)
