# tavrolinde_core_layer(<layer> [SOURCES <file>...] [LAYERS <lower layer>...] [LIBS <library>...])
#
# Makes the folder src/core/<layer> the static library tavrolinde_<layer> (an interface library
# when it has no sources), linked to the lower layers it names. Its headers are reachable only
# as core/<layer>/..., through an include root in the build folder that holds a link to this
# folder and nothing else; a target sees the roots of its own layer and of the layers it links.
# So an include of a layer above, or of one not linked, is a "file not found" error.
#
# Call it from the layer's own CMakeLists.txt.
function(tavrolinde_core_layer layer)
  cmake_parse_arguments(LAYER "" "" "SOURCES;LAYERS;LIBS" ${ARGN})
  set(target tavrolinde_${layer})
  set(root ${CMAKE_BINARY_DIR}/core-layers/${layer})
  file(MAKE_DIRECTORY ${root}/core)
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/core/${layer} SYMBOLIC)
  list(TRANSFORM LAYER_LAYERS PREPEND tavrolinde_)
  if(LAYER_SOURCES)
    add_library(${target} STATIC ${LAYER_SOURCES})
    target_include_directories(${target} PUBLIC ${root})
    target_link_libraries(${target} PUBLIC ${LAYER_LAYERS} ${LAYER_LIBS} tavrolinde_warnings)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${root})
    target_link_libraries(${target} INTERFACE ${LAYER_LAYERS} ${LAYER_LIBS} tavrolinde_warnings)
  endif()
  set_property(GLOBAL APPEND PROPERTY TAVROLINDE_CORE_LAYERS ${layer})
endfunction()
