# Read by cpack before it builds the package: a Debian package whose
# dependencies cannot be worked out must not be built at all.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(GLYPHMENDER_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT GLYPHMENDER_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps not found (apt-get install dpkg-dev): "
                        "without it the package would have no Depends:")
  endif()
endif()
