# The shared object's defined dynamic symbols must be exactly the listed names, and its soname
# the one the framework loads. Run with -DNM= -DREADELF= -DLIBRARY= -DEXPORTS= -DSONAME=.
foreach(var NM READELF LIBRARY EXPORTS SONAME)
  if(NOT ${var})
    message(FATAL_ERROR "check_exports: ${var} not given")
  endif()
endforeach()

file(STRINGS ${EXPORTS} wanted REGEX "^[A-Za-z_]")
list(TRANSFORM wanted STRIP)
list(SORT wanted)

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE nm_out RESULT_VARIABLE nm_rc ERROR_VARIABLE nm_err)
if(NOT nm_rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${nm_err}")
endif()
string(REPLACE "\n" ";" nm_lines "${nm_out}")
set(actual "")
foreach(line IN LISTS nm_lines)
  # "<value> <type> <name>[@@version]"; the version node itself is an absolute symbol.
  if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) ([^@ ]+)")
    set(type ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    if(type STREQUAL "A" AND name MATCHES "^VANTREL_C7E_")
      continue()
    endif()
    list(APPEND actual ${name})
  endif()
endforeach()
list(SORT actual)

set(missing ${wanted})
list(REMOVE_ITEM missing ${actual})
set(extra ${actual})
list(REMOVE_ITEM extra ${wanted})
if(missing OR extra)
  list(JOIN missing " " missing_text)
  list(JOIN extra " " extra_text)
  message(FATAL_ERROR "exported symbols differ from ${EXPORTS}\n"
                      "  listed but not exported: ${missing_text}\n"
                      "  exported but not listed: ${extra_text}")
endif()
list(LENGTH actual count)

execute_process(COMMAND ${READELF} -d ${LIBRARY}
                OUTPUT_VARIABLE readelf_out RESULT_VARIABLE readelf_rc)
if(NOT readelf_rc EQUAL 0)
  message(FATAL_ERROR "${READELF} failed on ${LIBRARY}")
endif()
if(NOT readelf_out MATCHES "\\(SONAME\\)[^\n]*\\[([^]\n]*)\\]")
  message(FATAL_ERROR "${LIBRARY} has no SONAME")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL SONAME)
  message(FATAL_ERROR "SONAME is ${CMAKE_MATCH_1}, expected ${SONAME}")
endif()
message(STATUS "${count} exported symbols as listed; SONAME ${SONAME}")
