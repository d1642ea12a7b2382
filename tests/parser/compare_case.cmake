# Runs ast_dump on one case file and compares its output with the expected dump, exactly.
# cmake -DTOOL=<ast_dump> -DCASE=<file.py> -DEXPECTED=<file.ast> -DACTUAL=<out> -P compare_case.cmake
# With TARN_UPDATE_EXPECTED=1 in the environment the expected dump is rewritten from ours
# instead (review the change with `git diff tests/parser/cases` before committing it).
execute_process(COMMAND ${TOOL} ${CASE} OUTPUT_VARIABLE actual RESULT_VARIABLE rc)
file(WRITE ${ACTUAL} "${actual}")
if("$ENV{TARN_UPDATE_EXPECTED}" STREQUAL "1")
  file(READ ${EXPECTED} expected)
  if(NOT actual STREQUAL expected)
    file(WRITE ${EXPECTED} "${actual}")
    message(STATUS "updated ${EXPECTED}")
  endif()
  return()
endif()
file(READ ${EXPECTED} expected)
if(NOT actual STREQUAL expected)
  execute_process(COMMAND diff -u ${EXPECTED} ${ACTUAL} OUTPUT_VARIABLE delta)
  string(SUBSTRING "${delta}" 0 4000 delta)
  message(FATAL_ERROR "dump of ${CASE} differs (exit ${rc}); ours is in ${ACTUAL}\n${delta}")
endif()
