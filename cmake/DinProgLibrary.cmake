# dinprog_add_library(<name> <sources...>)
#
# One static library of the program. Sources include each other by their
# path from the top of the tree ("link/DataCom.h"); the library hands that
# root on to every target that links it, so the tree needs no global include
# path and a target sees the headers of what it uses.
function(dinprog_add_library NAME)
  add_library(${NAME} STATIC ${ARGN})
  target_include_directories(${NAME} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()
