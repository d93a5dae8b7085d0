# One place for the warning set; every target of the project links this interface.
add_library(tavrolinde_warnings INTERFACE)
target_compile_options(tavrolinde_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
  -Woverloaded-virtual -Wimplicit-fallthrough>)
