# Runs sheet_roundtrip on a corpus file and checks that the text came back
# byte for byte and that the item dump was written.
execute_process(COMMAND ${TOOL} ${IN} ${OUT} --items ${OUT}.items RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "sheet_roundtrip failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${IN} ${OUT} RESULT_VARIABLE diff)
if(NOT diff EQUAL 0)
  message(FATAL_ERROR "${OUT} differs from ${IN}")
endif()
file(READ ${OUT}.items items)
if(NOT items MATCHES "^1\t7\t[0-9a-f-]+_heading\t# ")
  message(FATAL_ERROR "unexpected item dump: ${items}")
endif()
