# Build-time settings of the shell (declared in the top-level CMakeLists.txt), checked here and
# handed to the code as generated constants.

# What the program is called and known by: the one source for the application context, both
# backends, the Linux desktop entry and icons, and the Windows resources.
set(TAVROLINDE_PRODUCT_NAME "Tavrolinde")
set(TAVROLINDE_EXECUTABLE_NAME "tavrolinde-desktop")
set(TAVROLINDE_APP_ID "app.tavrolinde.desktop")
# The maker, as the version record's CompanyName and the installer's publisher.
set(TAVROLINDE_COMPANY_NAME "tavrolinde")

set(_label "[a-z0-9]([a-z0-9-]*[a-z0-9])?")
if(NOT TAVROLINDE_SERVICE_HOST MATCHES "^${_label}(\\.${_label})*$")
  message(FATAL_ERROR
    "TAVROLINDE_SERVICE_HOST '${TAVROLINDE_SERVICE_HOST}' is not a valid service host: "
    "write a lower-case ASCII host name such as tavrolinde.com, without scheme, port, "
    "path or trailing dot")
endif()
if(TAVROLINDE_SERVICE_HOST MATCHES "^www\\.")
  message(FATAL_ERROR
    "TAVROLINDE_SERVICE_HOST '${TAVROLINDE_SERVICE_HOST}' starts with 'www.': give the bare host; "
    "the www. form is allowed automatically")
endif()
string(LENGTH "${TAVROLINDE_SERVICE_HOST}" _host_length)
if(_host_length GREATER 253)
  message(FATAL_ERROR "TAVROLINDE_SERVICE_HOST is longer than 253 characters")
endif()

if(NOT TAVROLINDE_DEV_URL STREQUAL "")
  if(NOT TAVROLINDE_DEV_URL MATCHES "^https?://[^/?#\"\\\\ ]+/([^?#\"\\\\ ]*/)?$")
    message(FATAL_ERROR
      "TAVROLINDE_DEV_URL '${TAVROLINDE_DEV_URL}' must be an http or https URL ending in '/', "
      "without query or fragment, for example http://127.0.0.1:8080/")
  endif()
  message(STATUS "Development URL: ${TAVROLINDE_DEV_URL} (not for release builds)")
endif()

# Included as "tavrolinde/build_settings.hpp" by the config layer and everything above it.
set(TAVROLINDE_BUILD_SETTINGS_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated/settings)
configure_file(${CMAKE_SOURCE_DIR}/src/core/config/build_settings.hpp.in
               ${TAVROLINDE_BUILD_SETTINGS_INCLUDE_DIR}/tavrolinde/build_settings.hpp @ONLY)
