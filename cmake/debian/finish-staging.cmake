# Run by CPack in the staging tree before the Debian package is made: strips what plain
# stripping leaves, compresses the manual pages, and adds the copyright and changelog files
# where Debian expects them.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

# Debian wants programs linked against the shared system libraries, so that a fixed library
# reaches every program that uses it; the package is made from the dynamic build only.
if(CPACK_LABELWRIGHT_STATIC)
  message(FATAL_ERROR "the Debian package is made from the dynamic build: "
                      "configure a build folder without -DLABELWRIGHT_STATIC=ON")
endif()

find_program(GZIP gzip REQUIRED)
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

# CPACK_STRIP_FILES has stripped the program already; these sections are of no use either.
file(GLOB programs "${root}/${CPACK_LABELWRIGHT_BINDIR}/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND ${CPACK_LABELWRIGHT_STRIP} --remove-section=.comment
                          --remove-section=.note "${program}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

file(GLOB pages "${root}/${CPACK_LABELWRIGHT_MANDIR}/man[1-9]/*.[1-9]")
foreach(page IN LISTS pages)
  # -n leaves out the name and time stamp, so the package is reproducible.
  execute_process(COMMAND ${GZIP} -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

set(doc "${root}/${CPACK_LABELWRIGHT_DOCDIR}")
file(COPY "${CPACK_LABELWRIGHT_DEBIAN_DIR}/copyright" DESTINATION "${doc}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# A version without a Debian revision is a native package, whose changelog is changelog.gz.
execute_process(COMMAND ${GZIP} -9nc "${CPACK_LABELWRIGHT_DEBIAN_DIR}/changelog"
                OUTPUT_FILE "${doc}/changelog.gz" COMMAND_ERROR_IS_FATAL ANY)
