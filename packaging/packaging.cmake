# Installing the program, and packing it for Debian (DEB) and for Windows (ZIP) with CPack.
include(GNUInstallDirs)

# `from` (a source file) as `to` in the build tree with CR LF line ends, for Notepad.
function(proizvodi_copy_crlf from to)
  file(READ ${PROJECT_SOURCE_DIR}/${from} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${PROJECT_BINARY_DIR}/${to} "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${from})
endfunction()

if(WIN32)
  # one folder: the program, its README and licence, and the sample catalogue
  proizvodi_copy_crlf(README.md README.txt)
  proizvodi_copy_crlf(LICENSE LICENSE.txt)
  install(TARGETS proizvodi RUNTIME DESTINATION .)
  install(TARGETS proizvodi-katalog RUNTIME DESTINATION .)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt
                examples/Proizvodi.dat
          DESTINATION .)
else()
  configure_file(doc/proizvodi.1.in proizvodi.1 @ONLY)
  install(TARGETS proizvodi RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_BINARY_DIR}/proizvodi.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  configure_file(doc/proizvodi-katalog.1.in proizvodi-katalog.1 @ONLY)
  install(TARGETS proizvodi-katalog RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_BINARY_DIR}/proizvodi-katalog.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md LICENSE examples/Proizvodi.dat DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_VERBATIM_VARIABLES ON) # the description holds backslashes
set(CPACK_PACKAGE_NAME proizvodi)
set(CPACK_PACKAGE_VENDOR "${PROIZVODI_AUTHORS}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
# folders the packer makes would otherwise follow its umask, group-writable under 002
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_PACKAGE_FILE_NAME proizvodi-${PROJECT_VERSION}-win64)
  else()
    set(CPACK_PACKAGE_FILE_NAME proizvodi-${PROJECT_VERSION}-win32)
  endif()
else()
  set(CPACK_GENERATOR DEB)
  set(PROIZVODI_MAINTAINER "${PROIZVODI_AUTHORS} <proizvodi@example.org>"
      CACHE STRING "Maintainer of the Debian package: name <address>")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PROIZVODI_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # the lines as they stand in the package, each under 80 columns
  string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "proizvodi reads a shop's binary product catalogue, C:\\cdat\\Proizvodi.dat,\n"
    "and writes a text report of it, C:\\cdat\\Izvjestaj.txt: a title, column\n"
    "headings, one numbered line per product with its code, name and price, and\n"
    "the number of products. A repeated product code is refused.\n"
    "On Linux the Windows drive letters are folders of one drives folder: /mnt\n"
    "by default, where WSL mounts them, or the folder named by PROIZVODI_DRIVES.")
  # what Debian wants beside a plain install: compressed manual and changelog, the copyright
  configure_file(packaging/changelog.in changelog @ONLY)
  set(CPACK_PROIZVODI_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  set(CPACK_PROIZVODI_CHANGELOG ${PROJECT_BINARY_DIR}/changelog)
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian-files.cmake)
endif()

include(CPack)
