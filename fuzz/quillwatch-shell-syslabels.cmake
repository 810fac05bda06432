# The system structure table: a device's low memory and the structures it points to, whatever they
# hold, read through remote memory reads.
vantor_add_fuzz(quillwatch_shell_syslabels ARCH host
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/quillwatch-shell-syslabels/SysLabelsFuzz.cpp
                LIBS quillwatch_shell quillwatch_link_testsupport
                CORPUS ${CMAKE_CURRENT_LIST_DIR}/quillwatch-shell-syslabels/corpus)
