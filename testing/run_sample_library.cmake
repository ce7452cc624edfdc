# Runs the sample-library tool twice on a fresh data folder: once creating the
# database, once opening the existing one.
string(RANDOM LENGTH 12 suffix)
set(dir "${CMAKE_CURRENT_BINARY_DIR}/sample_library_${suffix}")
file(MAKE_DIRECTORY "${dir}")
foreach(pass create reopen)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env NIVRA_DATA_DIR=${dir} ${TOOL}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    file(REMOVE_RECURSE "${dir}")
    message(FATAL_ERROR "sample_library failed on ${pass}: ${rc}")
  endif()
endforeach()
file(REMOVE_RECURSE "${dir}")
