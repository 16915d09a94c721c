# Install layout and packages: a .deb on Linux, a .zip on Windows.
include(GNUInstallDirs)
# Directories made on the way get one mode whatever the umask, as the files do.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  # The zip unpacks to one folder holding the program, its documents and the example tree that
  # the README runs it on, side by side.
  install(TARGETS classtree RUNTIME DESTINATION .)
  install(FILES README.md CHANGELOG.md LICENSE DESTINATION .)
  install(DIRECTORY examples/ DESTINATION examples)
elseif(CLASSTREE_PORTABLE)
  # So does the portable archive, with the man page beside them.
  install(TARGETS classtree RUNTIME DESTINATION .)
  install(FILES doc/classtree.1 README.md CHANGELOG.md LICENSE DESTINATION .)
  install(DIRECTORY examples/ DESTINATION examples)
else()
  install(TARGETS classtree RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES doc/classtree.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md CHANGELOG.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

set(CLASSTREE_MAINTAINER "The classtree developers <classtree@example.org>"
    CACHE STRING "Maintainer named in the packages")

set(CPACK_PACKAGE_NAME classtree)
set(CPACK_PACKAGE_VENDOR "The classtree developers")
set(CPACK_PACKAGE_CONTACT "${CLASSTREE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "show the class hierarchy of a C++ source tree")
# Debian shows the long description as it stands, so its lines are kept short.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "classtree walks a directory tree, picks every class declaration out of\n"
  "the C and C++ sources in it (files whose extension after the first dot\n"
  "is C, CPP or H) together with the one base class each declaration\n"
  "names, clears the terminal, prints the inheritance forest with one tab\n"
  "per generation and waits for a key.\n"
  "\n"
  "It is a character scanner, not a C++ parser: it needs no configuration\n"
  "and no build of the code it reads, and it runs at about the speed at\n"
  "which the files can be read. Run without a terminal, for instance under\n"
  "setsid, it neither clears the screen nor waits, so that scripts can use\n"
  "its listing.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
# A source package holds what git tracks, not build trees.
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "/build[^/]*/" "/[.]cache/")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
elseif(CLASSTREE_PORTABLE)
  set(CPACK_GENERATOR TGZ)
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}-${CMAKE_SYSTEM_NAME}" target)
  set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-${target}")
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_GENERATOR DEB)
else()
  set(CPACK_GENERATOR TGZ)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
if(CMAKE_CROSSCOMPILING AND CLASSTREE_DEBIAN_ARCHITECTURE)
  # dpkg names the machine's own architecture; the toolchain file names the target's, which
  # dpkg-shlibdeps is told too (package_config.cmake), to look up the target's libraries.
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CLASSTREE_DEBIAN_ARCHITECTURE})
  set(CPACK_CLASSTREE_DEB_HOST_ARCH ${CLASSTREE_DEBIAN_ARCHITECTURE})
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian wants compressed man pages and the licence as the package's copyright file.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_staging.cmake)
set(CPACK_CLASSTREE_MAN_PAGE ${CMAKE_INSTALL_MANDIR}/man1/classtree.1)
set(CPACK_CLASSTREE_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_CLASSTREE_BINARY ${CMAKE_INSTALL_BINDIR}/classtree)
set(CPACK_CLASSTREE_STRIP ${CMAKE_STRIP})

# The same commit gives the same bytes: one time for every package, entries in name order with
# fixed owners and modes, and a checksum file beside each package (`<hex>  <file name>`).
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package_config.cmake)
set(CPACK_CLASSTREE_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_normalise.cmake)
set(CPACK_PACKAGE_CHECKSUM SHA256)

include(CPack)
