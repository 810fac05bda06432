# Kez's drawing paths against pixman (linked into the same i386 program) and the C library.
vantor_add_bench(kez_draw_bench ARCH os32 SOURCES kez/DrawBench.cpp $<TARGET_OBJECTS:kez_core_os32>
                 $<TARGET_OBJECTS:module_glue_os32>
                 LIBS module_os32 common_os32 vantor::gtk2_os32 vantor::alsa_os32 Threads::Threads ${CMAKE_DL_LIBS})
if(TARGET kez_draw_bench)
    target_include_directories(kez_draw_bench PRIVATE ${CMAKE_SOURCE_DIR})
    target_include_directories(kez_draw_bench SYSTEM PRIVATE /usr/include/pixman-1)
    target_link_libraries(kez_draw_bench PRIVATE pixman-1)
endif()
