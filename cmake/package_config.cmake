# Read by CPack before it makes each package.
include(${CPACK_CLASSTREE_SOURCE_DIR}/cmake/package_time.cmake)

# A cross build's .deb: dpkg-shlibdeps looks for the libraries that the program needs, and the
# packages that hold them, among those of the target's architecture (Debian's multiarch).
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_CLASSTREE_DEB_HOST_ARCH)
  set(ENV{DEB_HOST_ARCH} ${CPACK_CLASSTREE_DEB_HOST_ARCH})
endif()
