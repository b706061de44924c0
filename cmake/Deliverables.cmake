# korvane_library(<Name> SOURCES ...)
# A deliverable loaded at run time by file name: lib<Name>.so, exporting only
# what it marks KORVANE_EXPORT, so that the static helpers built into several
# deliverables keep separate state in one process.
function(korvane_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${L_SOURCES})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PRIVATE ${L_LIBS})
endfunction()
