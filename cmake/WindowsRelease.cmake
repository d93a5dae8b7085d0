# Size of the Windows release executable (docs/windows.md, "Size"): every object of the
# cross build gets one section per function and per datum, so that the linker can leave out
# whatever the program never reaches, the static C++ runtime's included.
add_compile_options(-ffunction-sections -fdata-sections)
# Link-time optimisation (CMake's interprocedural optimisation: -flto, the archiver that keeps
# the optimiser's symbols): the linker sees the whole program, so unused functions go even where
# GNU ld for PE would keep them for their unwind data (its script KEEPs .pdata and .xdata), and
# code is inlined across files. About 300 KB smaller.
set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
# -O2, the level the benchmarks measure, instead of Release's -O3: 186 KB smaller.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")

# The stripped executable may not grow beyond this (windows.executable_size_budget).
set(TAVROLINDE_EXE_SIZE_BUDGET 983040)  # 960 KiB

# tavrolinde_release_executable(<target>): links <target> stripped, without unreachable
# sections, and writes the linker map <target>.map beside it, which
# tests/windows/exe_size.py reads to say what takes the space.
# The section options again at the link: the link-time code generation takes its code
# options from the link line, and the size report names functions by their sections.
function(tavrolinde_release_executable target)
  target_link_options(${target} PRIVATE -ffunction-sections -fdata-sections -Wl,--gc-sections -s
                      "-Wl,-Map=$<TARGET_FILE:${target}>.map")
endfunction()
