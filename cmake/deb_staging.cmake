# Run by CPack on its staging tree, after the install and before the package is made.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(docdir "${root}/${CPACK_CLASSTREE_DOCDIR}")
execute_process(COMMAND gzip -9nf "${root}/${CPACK_CLASSTREE_MAN_PAGE}" COMMAND_ERROR_IS_FATAL ANY)
file(RENAME "${docdir}/LICENSE" "${docdir}/copyright")

# A native package carries its history as a Debian changelog, made from CHANGELOG.md.
execute_process(
  COMMAND awk -v package=${CPACK_PACKAGE_NAME} -v "maintainer=${CPACK_PACKAGE_CONTACT}"
          -f "${CMAKE_CURRENT_LIST_DIR}/debian_changelog.awk" "${docdir}/CHANGELOG.md"
  OUTPUT_FILE "${docdir}/changelog"
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND gzip -9nf "${docdir}/changelog" COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD "${docdir}/changelog.gz" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Debian's packages leave out the compiler's notes, as dh_strip does.
execute_process(
  COMMAND "${CPACK_CLASSTREE_STRIP}" --remove-section=.comment --remove-section=.note "${root}/${CPACK_CLASSTREE_BINARY}"
  COMMAND_ERROR_IS_FATAL ANY)
