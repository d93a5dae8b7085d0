# The Debian package of the Linux program: `cpack -G DEB` in the build folder writes
# tavrolinde-desktop_<version>_<arch>.deb (TAVROLINDE_DEB_FILE) with what `cmake --install`
# installs under /usr, plus the Debian documents (copyright, changelog, manual page), the licence
# and the third-party notices. The version is the project's; dpkg-shlibdeps finds the dependencies.
set(_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${TAVROLINDE_EXECUTABLE_NAME})
set(_packaging ${CMAKE_SOURCE_DIR}/packaging/debian)
set(_generated ${CMAKE_BINARY_DIR}/packaging)

# Debian wants the changelog and the manual page compressed with gzip -9n (no name, no time);
# made when the build is configured, so every build of the program can install them.
foreach(_document changelog tavrolinde-desktop.1)
  configure_file(${_packaging}/${_document}.in ${_generated}/${_document} @ONLY)
  execute_process(COMMAND gzip -9nkf ${_generated}/${_document} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES ${_packaging}/copyright ${_generated}/changelog.gz DESTINATION ${_doc_dir})
# The project's licence and the notices of what is compiled in, as the Windows installer ships them.
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/THIRD-PARTY-NOTICES DESTINATION ${_doc_dir})
install(FILES ${_generated}/tavrolinde-desktop.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE _arch
                OUTPUT_STRIP_TRAILING_WHITESPACE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TAVROLINDE_EXECUTABLE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${_arch})
set(CPACK_DEBIAN_FILE_NAME ${CPACK_PACKAGE_NAME}_${PROJECT_VERSION}_${_arch}.deb)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tavrolinde desktop team <desktop@${TAVROLINDE_SERVICE_HOST}>")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://${TAVROLINDE_SERVICE_HOST}/)
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "Desktop shell for ${TAVROLINDE_SERVICE_HOST}\n"
       "${TAVROLINDE_PRODUCT_NAME} shows the board of the hosted ${TAVROLINDE_SERVICE_HOST} service\n"
       "in a window of its own, with desktop notifications, a tray icon, and links\n"
       "to other sites opened in the default browser.")
set(TAVROLINDE_DEB_FILE ${CMAKE_BINARY_DIR}/${CPACK_DEBIAN_FILE_NAME} CACHE INTERNAL "the Debian package cpack writes")
include(CPack)
