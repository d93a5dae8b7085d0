# tavrolinde_embed_files(TARGET <target> NAMESPACE <ns> HEADER <name.hpp> FILES <file>...)
#
# Turns files into C++ constants at build time: for each file a
# `constexpr std::string_view <identifier>` in namespace <ns>, where the identifier is the
# file name with every character outside [A-Za-z0-9] replaced by '_'. Text (scripts) and
# binary (pixels) files alike; the view covers exactly the file's bytes. The header is included
# as "tavrolinde/embedded/<name.hpp>" by <target> and the targets that link it. The constants
# have internal linkage (each file that uses one keeps the bytes it uses; each is used by one):
# as inline variables they were sections of their own that the MinGW linker's LTO plugin
# warned about ("no symbol for section").
function(tavrolinde_embed_files)
  cmake_parse_arguments(EMBED "" "TARGET;NAMESPACE;HEADER" "FILES" ${ARGN})
  # One include root per target, so a header is seen only by the target that embeds it and
  # what links it.
  set(root ${CMAKE_BINARY_DIR}/generated/embedded-for/${EMBED_TARGET})
  set(out_dir ${root}/tavrolinde/embedded)
  set(out ${out_dir}/${EMBED_HEADER})
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DNAMESPACE=${EMBED_NAMESPACE}
            "-DFILES=${EMBED_FILES}" -P ${CMAKE_SOURCE_DIR}/cmake/EmbedFilesScript.cmake
    DEPENDS ${EMBED_FILES} ${CMAKE_SOURCE_DIR}/cmake/EmbedFilesScript.cmake
    COMMENT "Embedding ${EMBED_HEADER}"
    VERBATIM)
  # A custom target carries the dependency, so the target may live in another directory.
  string(MAKE_C_IDENTIFIER "${EMBED_TARGET}_${EMBED_HEADER}" gen_target)
  add_custom_target(${gen_target} DEPENDS ${out})
  add_dependencies(${EMBED_TARGET} ${gen_target})
  target_include_directories(${EMBED_TARGET} PUBLIC ${root})
endfunction()
