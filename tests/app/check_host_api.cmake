# Runs `gamehost api` and compares its output with the committed reference.
execute_process(COMMAND ${GAMEHOST} api OUTPUT_FILE ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gamehost api failed with status ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${REFERENCE} RESULT_VARIABLE different)
if(different)
  message(FATAL_ERROR "docs/host-api.md is stale: regenerate it with\n  build/app/gamehost/gamehost api > docs/host-api.md\n(diff ${OUT} ${REFERENCE} shows what changed)")
endif()
