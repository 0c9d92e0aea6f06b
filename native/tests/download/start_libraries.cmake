# Fails when BINARY names libcurl, libarchive or libbz2 among the libraries loaded at its start.
# Run as: cmake -DREADELF=... -DBINARY=... -P start_libraries.cmake
execute_process(COMMAND "${READELF}" -d "${BINARY}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT dynamic MATCHES "\\(NEEDED\\)")
  message(FATAL_ERROR "cannot read the dynamic section of ${BINARY}")
endif()
foreach(lib libcurl libarchive libbz2)
  if(dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[${lib}\\.so")
    message(FATAL_ERROR "${BINARY} loads ${lib} at start")
  endif()
endforeach()
