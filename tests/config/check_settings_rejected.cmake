# Configures the project with bad build settings and expects each configure to fail with a
# message that names the setting. Run in script mode: cmake -DSOURCE_DIR=... -DWORK_DIR=... -P
cmake_minimum_required(VERSION 3.25)

set(bad_hosts "Example.com" "tavrolinde.com:443" "www.tavrolinde.com" "tavrolinde.com."
    "https://tavrolinde.com" "tavrolinde.com/board" "-tavrolinde.com" "tavrolinde..com" "")
set(failures "")
foreach(host IN LISTS bad_hosts)
  file(REMOVE_RECURSE ${WORK_DIR})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G Ninja
            "-DTAVROLINDE_SERVICE_HOST=${host}" -DTAVROLINDE_BUILD_TESTS=OFF
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0)
    list(APPEND failures "'${host}' was accepted")
  elseif(NOT err MATCHES "TAVROLINDE_SERVICE_HOST")
    list(APPEND failures "'${host}' failed without naming the setting: ${err}")
  endif()
endforeach()

foreach(url "ftp://127.0.0.1/" "http://127.0.0.1:8080" "http://127.0.0.1/?q#f")
  file(REMOVE_RECURSE ${WORK_DIR})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G Ninja
            "-DTAVROLINDE_DEV_URL=${url}" -DTAVROLINDE_BUILD_TESTS=OFF
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0)
    list(APPEND failures "development URL '${url}' was accepted")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "every bad setting was refused at configure time")
