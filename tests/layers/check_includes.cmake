# Checks every #include of src/, apps/ and python/src/ against the layers that morvel_layer()
# declared (the matrix that morvel_finish_layers() wrote):
#   - a file of src/<layer>/ includes "<other>/..." of another folder of src/ only if <layer>
#     uses <other>;
#   - the front ends (apps/, python/src/) include no header of src/ at all;
#   - no include climbs out of its folder with "..".
# Public headers ("morvel/...") and system headers are open to all.
#
#   cmake -DROOT=<project> -DLAYER_USES=<build>/layer_uses.cmake -P check_includes.cmake
cmake_minimum_required(VERSION 3.25)
include(${LAYER_USES})

file(GLOB folders LIST_DIRECTORIES true RELATIVE ${ROOT}/src ${ROOT}/src/*)
set(srcFolders "")
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY ${ROOT}/src/${folder})
    list(APPEND srcFolders ${folder})
  endif()
endforeach()

set(faults "")
set(checked 0)
foreach(tree src apps python/src)
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${tree}/*.h ${ROOT}/${tree}/*.hpp
    ${ROOT}/${tree}/*.cpp ${ROOT}/${tree}/*.cc ${ROOT}/${tree}/*.in)
  foreach(file IN LISTS files)
    math(EXPR checked "${checked} + 1")
    # Which layer the file belongs to; none for the front ends and the files of src/ itself.
    set(layer "")
    if(file MATCHES "^src/([^/]+)/")
      set(layer ${CMAKE_MATCH_1})
      if(NOT layer IN_LIST layers)
        list(APPEND faults "${file}: src/${layer} is not declared with morvel_layer()")
        continue()
      endif()
    endif()
    file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "[\"<]([^\">]*)[\">]" ignored "${line}")
      set(header ${CMAKE_MATCH_1})
      if(header MATCHES "(^|/)\\.\\.(/|$)")
        list(APPEND faults "${file}: includes ${header}, outside its folder")
        continue()
      endif()
      if(NOT header MATCHES "^([^/]+)/" OR NOT CMAKE_MATCH_1 IN_LIST srcFolders)
        continue()
      endif()
      set(other ${CMAKE_MATCH_1})
      if(layer STREQUAL "")
        list(APPEND faults "${file}: includes ${header}, but a front end sees only include/morvel/")
      elseif(NOT other STREQUAL layer AND NOT other IN_LIST uses_${layer})
        string(REPLACE ";" ", " allowed "only ${uses_${layer}}")
        if(allowed STREQUAL "only ")
          set(allowed "no other layer")
        endif()
        list(APPEND faults "${file}: includes ${header}, but ${layer} may use ${allowed}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  foreach(fault IN LISTS faults)
    message(NOTICE "${fault}")
  endforeach()
  list(LENGTH faults count)
  message(FATAL_ERROR "${count} includes cross the layers")
endif()
message(STATUS "The includes of ${checked} files keep to the layers")
