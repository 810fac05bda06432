# The top scripts as a user calls them: ./run.sh PROGRAM ARGS runs the program in the caller's
# folder (a copy of run.sh in a scratch checkout, so that nothing is built).
add_test(NAME scripts.run_sh_runs_programs_in_the_callers_folder
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/scripts/run-sh-folder.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(scripts.run_sh_runs_programs_in_the_callers_folder PROPERTIES LABELS system.scripts TIMEOUT 60)
