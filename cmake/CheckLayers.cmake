# cmake -DROOT=<source tree> -P CheckLayers.cmake
#
# Holds the product code to DEVELOPING.md's layout table: a file of a folder
# includes only its own folder's headers and those of the folders its row
# says it may use. Tests, demos and the rigs of whole-program tests may use
# everything, so only the folders' product files are read. Every include
# across the table is listed, and any one fails the test.

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()

file(STRINGS "${ROOT}/DEVELOPING.md" Lines ENCODING UTF-8)
set(InTable FALSE)
set(Folders "")
foreach(Line IN LISTS Lines)
  if(Line MATCHES "^## Layout")
    set(InTable TRUE)
    continue()
  endif()
  if(InTable AND Line MATCHES "^## ")
    break()
  endif()
  if(NOT InTable OR NOT Line MATCHES "^\\| `([a-z]+)/` \\|")
    continue()
  endif()
  set(Folder "${CMAKE_MATCH_1}")
  # The last cell: the folders this one may use.
  string(REGEX REPLACE "^.*\\|([^|]*)\\|[ ]*$" "\\1" MayUse "${Line}")
  set(Allowed "${Folder}")
  if(MayUse MATCHES "everything")
    set(Allowed "*")
  else()
    string(REGEX MATCHALL "`[a-z_]+`" Names "${MayUse}")
    foreach(Name IN LISTS Names)
      string(REGEX REPLACE "`([a-z]+)(_[a-z_]+)?`" "\\1" Used "${Name}")
      list(APPEND Allowed "${Used}")
    endforeach()
  endif()
  list(APPEND Folders "${Folder}")
  set(Allowed_${Folder} "${Allowed}")
endforeach()

if(NOT Folders)
  message(FATAL_ERROR "DEVELOPING.md: no layout table found")
endif()

set(Broken "")
foreach(Folder IN LISTS Folders)
  if(Allowed_${Folder} STREQUAL "*")
    continue()
  endif()
  file(GLOB_RECURSE Sources RELATIVE "${ROOT}" "${ROOT}/${Folder}/*.cpp" "${ROOT}/${Folder}/*.h")
  foreach(Source IN LISTS Sources)
    # Tests and demos stand beside the code they exercise and may reach
    # whatever they need to set it up.
    if(Source MATCHES "_(test|demo)\\.cpp$")
      continue()
    endif()
    file(STRINGS "${ROOT}/${Source}" Includes REGEX "^[ ]*#[ ]*include[ ]+\"[a-z]+/")
    foreach(Include IN LISTS Includes)
      string(REGEX REPLACE "^[ ]*#[ ]*include[ ]+\"([a-z]+)/.*$" "\\1" Target "${Include}")
      if(NOT Target IN_LIST Folders)
        continue() # not a folder of ours (a generated header, say)
      endif()
      if(NOT Target IN_LIST Allowed_${Folder})
        string(STRIP "${Include}" Include)
        string(REPLACE ";" " " MayUse "${Allowed_${Folder}}")
        list(APPEND Broken "${Source}: ${Include} (${Folder}/ may use: ${MayUse})")
      endif()
    endforeach()
  endforeach()
endforeach()

list(LENGTH Broken Count)
if(Count GREATER 0)
  string(REPLACE ";" "\n  " Text "${Broken}")
  message(FATAL_ERROR "${Count} includes across the layers:\n  ${Text}")
endif()
message(STATUS "every include keeps to the layout table")
