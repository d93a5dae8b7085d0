# One place for the warning set; every target of the project links this interface.
add_library(tavrolinde_warnings INTERFACE)
target_compile_options(tavrolinde_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
  -Woverloaded-virtual -Wimplicit-fallthrough>)

# CI (which sets CI in the environment) turns every compiler warning of every target into an
# error, so a warning cannot land unnoticed; local builds keep them as warnings.
if("$ENV{CI}")
  set(CMAKE_COMPILE_WARNING_AS_ERROR ON)
endif()
