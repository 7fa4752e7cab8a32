# Run by CPack in the staging tree before the Debian package is made: compresses the
# manual pages and adds the copyright and changelog files where Debian expects them.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

find_program(GZIP gzip REQUIRED)
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

file(GLOB pages "${root}/${CPACK_LABELWRIGHT_MANDIR}/man[1-9]/*.[1-9]")
foreach(page IN LISTS pages)
  # -n leaves out the name and time stamp, so the package is reproducible.
  execute_process(COMMAND ${GZIP} -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

set(doc "${root}/${CPACK_LABELWRIGHT_DOCDIR}")
file(INSTALL "${CPACK_LABELWRIGHT_DEBIAN_DIR}/copyright" DESTINATION "${doc}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# A version without a Debian revision is a native package, whose changelog is changelog.gz.
execute_process(COMMAND ${GZIP} -9nc "${CPACK_LABELWRIGHT_DEBIAN_DIR}/changelog"
                OUTPUT_FILE "${doc}/changelog.gz" COMMAND_ERROR_IS_FATAL ANY)
