# Read by CPack before it makes each package. The Debian packages' descriptions each start with
# their own synopsis; CPack would put the project's summary before them unless it is left at
# CPack's default.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_DEFAULT_PACKAGE_DESCRIPTION_SUMMARY}")
endif()
