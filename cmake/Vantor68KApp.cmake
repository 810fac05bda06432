# 68K applications in C, built with Debian's m68k cross compiler against morvel/sdk and packed
# into a resource database by morvel-pack.
#   vantor_68k_app(TARGET OUTPUT path-without-extension SOURCES a.c ...
#                  [DBNAME name] [CREATOR four] [STACK bytes] [PACK_ARGS more morvel-pack arguments]
#                  [RESOURCES TYPE ID file ...] [DEPENDS files] [INCLUDES folders])
# makes OUTPUT.elf (with its symbols), OUTPUT.vrx and, beside them, the debugger's symbol file
# "DBNAME.code.1.sym" (morvel-sym: functions and source lines) with a copy of the C sources in the
# folder "Src", where the debugger's Source window reads them. morvel-pack is named as a
# target, so that a cross build runs it under its emulator. Each RESOURCES file becomes
# resource TYPE ID: a .S file is assembled (with the C preprocessor; its folder and the sources'
# folders on the include path) and the bytes of its .text are the resource; any other file is
# taken as it is.
# A build without the host tool morvel-sym (the ARM cross build) sets VANTOR_68K_SYMBOL_FILES OFF.
if(NOT DEFINED VANTOR_68K_SYMBOL_FILES)
    set(VANTOR_68K_SYMBOL_FILES ON)
endif()
get_filename_component(VANTOR_68K_SDK ${CMAKE_CURRENT_LIST_DIR}/../morvel/sdk ABSOLUTE)
# -fno-ivopts: Debian's m68k GCC 12 stops with an internal error in its loop optimiser on some
# loops that index arrays with a 16-bit int.
# -fno-expensive-optimizations -fno-store-merging: with -mshort, GCC 12 merges four byte loads
# that build a 32-bit big-endian value into one 16-bit load (the upper half comes out 0), and
# merges byte loads and stores into word accesses at addresses that may be odd, where the 68000
# takes an address error.
set(VANTOR_68K_CFLAGS -m68000 -mshort -msep-data -Os -fno-ivopts -fno-expensive-optimizations -fno-store-merging -g -ffreestanding -fno-builtin -fno-common -Wall
    -Wextra -Werror -I${VANTOR_68K_SDK})

# Floating point in C: the 68000 has no FPU and Debian's m68k runtime library is 68020+FPU code,
# so the kit has its own: SoftFloat.c (the operations, comparisons and the conversions between
# float, double and 32-bit integers) and Float.c (to and from unsigned long and long long), built
# with the applications' flags, one section a function, into libvantorfloat.a.
function(_vantor_68k_float dir out)
    set(objects)
    foreach(source SoftFloat.c Float.c)
        set(object ${dir}/${source}.o)
        add_custom_command(OUTPUT ${object}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
            COMMAND m68k-linux-gnu-gcc ${VANTOR_68K_CFLAGS} -ffunction-sections -c ${VANTOR_68K_SDK}/${source}
                    -o ${object}
            DEPENDS ${VANTOR_68K_SDK}/${source}
            COMMENT "Building the 68K soft-float ${source}")
        list(APPEND objects ${object})
    endforeach()
    set(library ${dir}/libvantorfloat.a)
    add_custom_command(OUTPUT ${library}
        COMMAND ${CMAKE_COMMAND} -E rm -f ${library}
        COMMAND m68k-linux-gnu-ar rcs ${library} ${objects}
        DEPENDS ${objects}
        COMMENT "Archiving the 68K soft-float library")
    set(${out} ${library} PARENT_SCOPE)
endfunction()

# The start-up code, the trap stubs and the run-time routines, built once.
function(_vantor_68k_sdk)
    if(TARGET vantor_68k_sdk)
        return()
    endif()
    set(dir ${PROJECT_BINARY_DIR}/m68k-sdk)
    set(objects)
    foreach(source Start.S Traps.S Runtime.S Runtime.c)
        set(object ${dir}/${source}.o)
        set(extra)
        if(source STREQUAL "Runtime.c")
            set(extra -fno-tree-loop-distribute-patterns)
        endif()
        add_custom_command(OUTPUT ${object}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
            COMMAND m68k-linux-gnu-gcc ${VANTOR_68K_CFLAGS} ${extra} -c ${VANTOR_68K_SDK}/${source} -o ${object}
            DEPENDS ${VANTOR_68K_SDK}/${source} ${VANTOR_68K_SDK}/Traps.def ${VANTOR_68K_SDK}/VantorApp.h
            COMMENT "Building the 68K start-up ${source}")
        list(APPEND objects ${object})
    endforeach()
    _vantor_68k_float(${dir} libraries)
    add_custom_target(vantor_68k_sdk DEPENDS ${objects} ${libraries})
    set_property(GLOBAL PROPERTY VANTOR_68K_SDK_OBJECTS ${objects})
    set_property(GLOBAL PROPERTY VANTOR_68K_SDK_LIBRARIES "${libraries}")
endfunction()

function(vantor_68k_app target)
    cmake_parse_arguments(A "" "OUTPUT;DBNAME;CREATOR;STACK" "SOURCES;PACK_ARGS;RESOURCES;DEPENDS;DEFINES;INCLUDES" ${ARGN})
    _vantor_68k_sdk()
    get_property(sdk GLOBAL PROPERTY VANTOR_68K_SDK_OBJECTS)
    get_property(libraries GLOBAL PROPERTY VANTOR_68K_SDK_LIBRARIES)
    if(NOT A_DBNAME)
        set(A_DBNAME ${target})
    endif()
    if(NOT A_CREATOR)
        set(A_CREATOR MvTs)
    endif()
    if(NOT A_STACK)
        set(A_STACK 8192)
    endif()
    get_filename_component(outdir ${A_OUTPUT} DIRECTORY)
    set(objdir ${CMAKE_CURRENT_BINARY_DIR}/${target}.m68k)
    set(objects)
    list(TRANSFORM A_DEFINES PREPEND -D OUTPUT_VARIABLE defines)
    list(TRANSFORM A_INCLUDES PREPEND -I OUTPUT_VARIABLE includes)
    foreach(source ${A_SOURCES})
        get_filename_component(path ${source} ABSOLUTE)
        get_filename_component(name ${source} NAME)
        set(object ${objdir}/${name}.o)
        add_custom_command(OUTPUT ${object}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${objdir}
            COMMAND m68k-linux-gnu-gcc ${VANTOR_68K_CFLAGS} ${defines} ${includes} -c ${path} -o ${object}
            DEPENDS ${path} ${VANTOR_68K_SDK}/VantorApp.h ${A_DEPENDS}
            COMMENT "Compiling the 68K ${name}")
        list(APPEND objects ${object})
    endforeach()
    set(resources)
    set(resource_args)
    list(LENGTH A_RESOURCES count)
    math(EXPR rest "${count} % 3")
    if(NOT rest EQUAL 0)
        message(FATAL_ERROR "vantor_68k_app(${target}): RESOURCES takes TYPE ID file triples")
    endif()
    while(A_RESOURCES)
        list(POP_FRONT A_RESOURCES type id source)
        get_filename_component(path ${source} ABSOLUTE)
        get_filename_component(name ${source} NAME)
        get_filename_component(sourcedir ${path} DIRECTORY)
        if(name MATCHES "\\.S$")
            set(binary ${objdir}/${name}.bin)
            add_custom_command(OUTPUT ${binary}
                COMMAND ${CMAKE_COMMAND} -E make_directory ${objdir}
                COMMAND m68k-linux-gnu-gcc -c -x assembler-with-cpp -I${sourcedir} -I${CMAKE_CURRENT_SOURCE_DIR}
                        ${path} -o ${objdir}/${name}.o
                COMMAND m68k-linux-gnu-objcopy -O binary -j .text ${objdir}/${name}.o ${binary}
                DEPENDS ${path} ${A_DEPENDS}
                COMMENT "Assembling the 68K resource ${type} ${id} from ${name}")
        else()
            set(binary ${path})
        endif()
        list(APPEND resources ${binary})
        list(APPEND resource_args --resource ${type} ${id} ${binary})
    endwhile()
    set(symbols)
    set(symbol_commands)
    set(symbol_tool)
    if(VANTOR_68K_SYMBOL_FILES)
        set(symbols "${outdir}/${A_DBNAME}.code.1.sym")
        # The kit's own C routines may be linked in too: their source goes with the application's.
        set(c_sources ${VANTOR_68K_SDK}/Runtime.c)
        foreach(source ${A_SOURCES})
            get_filename_component(path ${source} ABSOLUTE)
            if(path MATCHES "\\.c$")
                list(APPEND c_sources ${path})
            endif()
        endforeach()
        set(symbol_commands COMMAND morvel-sym ${A_OUTPUT}.elf ${symbols})
        set(symbol_tool morvel-sym)
        list(APPEND symbol_commands COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}/Src
             COMMAND ${CMAKE_COMMAND} -E copy_if_different ${c_sources} ${outdir}/Src)
    endif()
    add_custom_command(OUTPUT ${A_OUTPUT}.elf ${A_OUTPUT}.vrx ${symbols}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
        COMMAND m68k-linux-gnu-ld --no-warn-rwx-segments --no-warn-execstack --emit-relocs --gc-sections
                -T ${VANTOR_68K_SDK}/App.ld ${sdk} ${objects} ${libraries} -o ${A_OUTPUT}.elf
        COMMAND morvel-pack --name ${A_DBNAME} --type appl --creator ${A_CREATOR} --stack ${A_STACK}
                ${A_PACK_ARGS} ${resource_args} ${A_OUTPUT}.elf ${A_OUTPUT}.vrx
        ${symbol_commands}
        DEPENDS ${objects} ${sdk} ${libraries} ${VANTOR_68K_SDK}/App.ld morvel-pack ${symbol_tool} ${resources} ${A_DEPENDS}
        COMMENT "Linking and packing the 68K application ${target}")
    add_custom_target(${target} ALL DEPENDS ${A_OUTPUT}.vrx)
endfunction()
