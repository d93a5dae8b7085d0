# tavrolinde_minify_scripts(OUTPUT_DIR <dir> OUTPUT_FILES <var> SCRIPTS <kind>:<file>...)
#
# Minifies page scripts at build time with Debian's terser (packages node-terser and nodejs):
# each <file> becomes <dir>/<file name>, and <var> receives those paths in the same order, for
# tavrolinde_embed_files. The kind says how the shell uses the file, which decides what the
# minifier may rename (see minify_scripts.mjs). A placeholder lost or duplicated fails the build.
find_program(TAVROLINDE_NODE node REQUIRED)
find_path(TAVROLINDE_TERSER_MODULES terser/package.json PATHS /usr/share/nodejs
          NO_CMAKE_FIND_ROOT_PATH
          DOC "Folder that holds Debian's terser module (package node-terser)")
if(NOT TAVROLINDE_TERSER_MODULES)
  message(FATAL_ERROR "terser not found: install the Debian package node-terser (scripts/install-deps.sh)")
endif()

function(tavrolinde_minify_scripts)
  cmake_parse_arguments(MINIFY "" "OUTPUT_DIR;OUTPUT_FILES" "SCRIPTS" ${ARGN})
  set(sources)
  set(outputs)
  foreach(entry IN LISTS MINIFY_SCRIPTS)
    string(REGEX REPLACE "^[a-z-]+:" "" file "${entry}")
    get_filename_component(name ${file} NAME)
    list(APPEND sources ${file})
    list(APPEND outputs ${MINIFY_OUTPUT_DIR}/${name})
  endforeach()
  set(script ${CMAKE_SOURCE_DIR}/cmake/minify_scripts.mjs)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=${TAVROLINDE_TERSER_MODULES}
            ${TAVROLINDE_NODE} ${script} ${MINIFY_OUTPUT_DIR} ${MINIFY_SCRIPTS}
    DEPENDS ${sources} ${script}
    COMMENT "Minifying the page scripts"
    VERBATIM)
  set(${MINIFY_OUTPUT_FILES} ${outputs} PARENT_SCOPE)
endfunction()
