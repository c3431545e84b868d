# The layers of src/: one static library per folder, morvel_<name>, declared with
#
#   morvel_layer(<name> SOURCES <files of src/<name>> [USES <layers>] [LIBRARIES <targets>])
#
# USES names the layers whose headers the layer may include and whose code it may call: the one
# place where the dependencies are written. A layer sees include/ (the public headers), its own
# folder and the folders of the layers it uses, each reached as "<layer>/<header>.h" through an
# include directory that holds that folder alone; any other layer's header is not found.
# morvel_finish_layers() links the layers together once all are declared (a used layer that has
# no folder yet is left out) and writes the matrix that the include test checks every file with.

define_property(GLOBAL PROPERTY MORVEL_LAYERS BRIEF_DOCS "The layers of src/, in declaration order"
  FULL_DOCS "Set by morvel_layer()")

function(morvel_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;USES;LIBRARIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "morvel_layer(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  # "<layer>/x.h" must reach src/<layer>/x.h and nothing beside it: a directory with one link.
  set(root ${PROJECT_BINARY_DIR}/src/layers/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${name} ${root}/${name} SYMBOLIC)

  add_library(morvel_${name} STATIC ${arg_SOURCES})
  target_include_directories(morvel_${name} PUBLIC $<BUILD_INTERFACE:${root}>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
  target_link_libraries(morvel_${name} PUBLIC morvel_flags ${arg_LIBRARIES})
  set_property(GLOBAL APPEND PROPERTY MORVEL_LAYERS ${name})
  set_property(GLOBAL PROPERTY MORVEL_LAYER_USES_${name} ${arg_USES})
endfunction()

function(morvel_finish_layers)
  get_property(layers GLOBAL PROPERTY MORVEL_LAYERS)
  set(matrix "# Written by morvel_finish_layers(): the layers of src/ and those each may use.\n")
  foreach(name IN LISTS layers)
    get_property(uses GLOBAL PROPERTY MORVEL_LAYER_USES_${name})
    foreach(used IN LISTS uses)
      if(TARGET morvel_${used})
        # Private: a layer's users see its own headers, not those of the layers below it.
        target_link_libraries(morvel_${name} PRIVATE morvel_${used})
      elseif(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/src/${used} AND NOT WIN32)
        message(FATAL_ERROR "layer ${name} uses ${used}, which has a folder but no morvel_layer()")
      endif()
    endforeach()
    string(APPEND matrix "set(uses_${name} ${uses})\n")
  endforeach()
  string(APPEND matrix "set(layers ${layers})\n")
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/layer_uses.cmake CONTENT "${matrix}")
endfunction()
