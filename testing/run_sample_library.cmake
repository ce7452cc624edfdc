# Builds the sample library in a fresh data folder, then checks it in a second
# run that opens the closed database again.
string(RANDOM LENGTH 12 suffix)
set(dir "${CMAKE_CURRENT_BINARY_DIR}/sample_library_${suffix}")
file(MAKE_DIRECTORY "${dir}")
foreach(pass build check)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env NIVRA_DATA_DIR=${dir} ${TOOL} ${pass}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    file(REMOVE_RECURSE "${dir}")
    message(FATAL_ERROR "sample_library failed on ${pass}: ${rc}")
  endif()
endforeach()
file(REMOVE_RECURSE "${dir}")
