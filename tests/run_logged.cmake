# Runs a Qt Test program under Wine with its report written to a file, then shows the report:
# a program of the Windows GUI subsystem's libraries writes nothing CTest can catch.
execute_process(COMMAND ${WINE} ${PROGRAM} -o ${LOG},txt RESULT_VARIABLE result)
if(EXISTS ${LOG})
  file(READ ${LOG} report)
  message("${report}")
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed: ${result}")
endif()
