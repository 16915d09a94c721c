# Run by CPack on its staging tree, after the install and before the package is made.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
execute_process(COMMAND gzip -9nf "${root}/${CPACK_CLASSTREE_MAN_PAGE}" COMMAND_ERROR_IS_FATAL ANY)
file(RENAME "${root}/${CPACK_CLASSTREE_DOCDIR}/LICENSE" "${root}/${CPACK_CLASSTREE_DOCDIR}/copyright")
