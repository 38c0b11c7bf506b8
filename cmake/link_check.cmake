# vc7e_link_check(ARCHIVE): ARCHIVE's objects (the OBJECT library ARCHIVE_objects) linked whole
# into a shared object with only what ARCHIVE links, and nothing left undefined. A layer or
# room that calls one above it then fails to build here, in the target ARCHIVE_link_check.
set(VC7E_LINK_CHECK_UNIT ${CMAKE_BINARY_DIR}/link_check.cpp)
file(CONFIGURE OUTPUT ${VC7E_LINK_CHECK_UNIT}
     CONTENT "// Generated: the layer or room is the whole object.\n")

function(vc7e_link_check archive)
  set(check ${archive}_link_check)
  add_library(${check} SHARED ${VC7E_LINK_CHECK_UNIT} $<TARGET_OBJECTS:${archive}_objects>)
  target_link_libraries(${check} PRIVATE ${archive})
  target_link_options(${check} PRIVATE -Wl,--no-undefined -Wl,-z,defs)
  set_target_properties(${check} PROPERTIES LIBRARY_OUTPUT_DIRECTORY
                                            ${CMAKE_CURRENT_BINARY_DIR}/link_check)
endfunction()
