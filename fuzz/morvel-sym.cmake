# The symbol-file writer of the 68K kit: any bytes as an ELF file; what it writes must load in the
# debugger.
vantor_add_fuzz(morvel_symbol_file ARCH host SOURCES ${CMAKE_CURRENT_LIST_DIR}/morvel-sym/SymbolFileFuzz.cpp
                ${CMAKE_SOURCE_DIR}/morvel/tools/SymbolFile.cpp
                LIBS quillwatch_engine vantor::dw_host CORPUS ${CMAKE_CURRENT_LIST_DIR}/morvel-sym/corpus)
