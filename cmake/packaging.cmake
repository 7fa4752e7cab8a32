# Installation and the Debian package.
#
#   cmake --install build                         # /usr/local by default
#   DESTDIR=/tmp/stage cmake --install build      # staged
#   (cd build && cpack -G DEB)                    # labelwright_1.0_<arch>.deb, prefix /usr

include(GNUInstallDirs)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS labelwright RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/labelwright.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(LABELWRIGHT_TESTS)
  find_program(LABELWRIGHT_BASH bash REQUIRED)
  # Installs this build into a scratch DESTDIR, starts the installed program in tmux and
  # renders the installed manual page.
  add_test(NAME install_and_start
           COMMAND ${LABELWRIGHT_BASH} ${PROJECT_SOURCE_DIR}/tests/install/install_and_start.sh
                   ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR} ${CMAKE_INSTALL_BINDIR}
                   ${CMAKE_INSTALL_MANDIR})
  set_tests_properties(install_and_start PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120
                       LABELS install)
  # Installs this build into a scratch DESTDIR and validates the desktop entry and the
  # AppStream metainfo file installed there.
  add_test(NAME desktop_files_valid
           COMMAND ${LABELWRIGHT_BASH} ${PROJECT_SOURCE_DIR}/tests/install/desktop_files.sh
                   ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR} ${CMAKE_INSTALL_DATADIR})
  set_tests_properties(desktop_files_valid PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120
                       LABELS install)
endif()

# The Debian package. Debian's own layout (a compressed manual page, the copyright and
# changelog files) is made in the staging tree by debian/finish-staging.cmake, so that a
# plain `cmake --install` stays an ordinary Unix install.
set(CPACK_PACKAGE_NAME labelwright)
set(CPACK_PACKAGE_VENDOR "The Labelwright developers")
set(CPACK_PACKAGE_CONTACT "The Labelwright developers <labelwright@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen mailing-label maker for text terminals")
# The long description, wrapped for an 80-column terminal as Debian asks.
set(CPACK_PACKAGE_DESCRIPTION
    "Labelwright types one address label at a time (recipient, business, street\n\
address, city, state and ZIP code) on a single 80x25 terminal screen, previews\n\
it at the column where it will print, and prints any number of copies on a\n\
line printer loaded with continuous label stock. One-key commands set the\n\
label height, the label width, the printer tab and the quantity, feed the\n\
printer, and edit single fields; while a field is typed, F1 to F10 type\n\
common address abbreviations.")

# A place in the desktop's menu: the desktop entry starts the program in a terminal, and the
# AppStream data describes it to software centres with the package's own summary and
# description (the summary capitalised, as AppStream has it).
string(SUBSTRING "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" 0 1 first)
string(SUBSTRING "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" 1 -1 rest)
string(TOUPPER "${first}" first)
set(LABELWRIGHT_APPSTREAM_SUMMARY "${first}${rest}")
set(LABELWRIGHT_METAINFO ${PROJECT_BINARY_DIR}/org.example.labelwright.metainfo.xml)
configure_file(${PROJECT_SOURCE_DIR}/data/org.example.labelwright.metainfo.xml.in
               ${LABELWRIGHT_METAINFO} @ONLY)
install(FILES ${PROJECT_SOURCE_DIR}/data/labelwright.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${LABELWRIGHT_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The spooler port loads libcups.so.2 at the first print through it, so the library scan that
# fills Depends cannot see it. An ordinary install brings it along; without it the program
# prints to a printer device only.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libcups2)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(LABELWRIGHT_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/cmake/debian)
set(CPACK_PRE_BUILD_SCRIPTS ${LABELWRIGHT_DEBIAN_DIR}/finish-staging.cmake)
set(CPACK_LABELWRIGHT_DEBIAN_DIR ${LABELWRIGHT_DEBIAN_DIR})
set(CPACK_LABELWRIGHT_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_LABELWRIGHT_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_LABELWRIGHT_BINDIR ${CMAKE_INSTALL_BINDIR})
set(CPACK_LABELWRIGHT_STRIP ${CMAKE_STRIP})
set(CPACK_LABELWRIGHT_STATIC ${LABELWRIGHT_STATIC})

include(CPack)
