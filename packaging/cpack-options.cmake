# Read by CPack before it makes each package.

# The time of every file in the package, unless the one who packs has set one: the release's.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} OR "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_PROIZVODI_SOURCE_DATE_EPOCH})
endif()

# The Debian packages' descriptions each start with their own synopsis; CPack would put the
# project's summary before them unless it is left at CPack's default.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_DEFAULT_PACKAGE_DESCRIPTION_SUMMARY}")
endif()
