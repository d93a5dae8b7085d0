# Size of the Windows release executable (docs/windows.md, "Size"): every object of the
# cross build gets one section per function and per datum, so that the linker can leave out
# whatever the program never reaches, the static C++ runtime's included.
add_compile_options(-ffunction-sections -fdata-sections)
# -O2, the level the benchmarks measure, instead of Release's -O3: 186 KB smaller.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")

# The stripped executable may not grow beyond this (windows.executable_size_budget).
set(TAVROLINDE_EXE_SIZE_BUDGET 1572864)  # 1.5 MiB

# tavrolinde_release_executable(<target>): links <target> stripped, without unreachable
# sections, and writes the linker map <target>.map beside it, which
# tests/windows/exe_size.py reads to say what takes the space.
function(tavrolinde_release_executable target)
  target_link_options(${target} PRIVATE -Wl,--gc-sections -s
                      "-Wl,-Map=$<TARGET_FILE:${target}>.map")
endfunction()
