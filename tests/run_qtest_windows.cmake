# Runs a Qt Test program of the Windows build under Wine and prints its log: Qt Test's own output
# to standard output does not reach a pipe there, and ctest reads what the program printed.
#   cmake -DWINE=... -DPROGRAM=... -DLOG=... -P run_qtest_windows.cmake
file(REMOVE ${LOG})
execute_process(COMMAND ${WINE} ${PROGRAM} -o ${LOG},txt RESULT_VARIABLE status)
if(EXISTS ${LOG})
  execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${LOG})
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${status}")
endif()
