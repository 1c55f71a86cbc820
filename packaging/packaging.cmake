# The Windows resources of each program, the install rules, and the packages made with CPack:
# the Debian packages proizvodi and libproizvodi-dev (DEB), the Windows zip (ZIP) and the
# source tarball.

# The programs, each with its manual doc/NAME.1.in and, on Windows, its version resource and
# application manifest.
set(PROIZVODI_PROGRAMS proizvodi)
set(PROIZVODI_DESCRIPTION_proizvodi "${PROJECT_DESCRIPTION}")
if(TARGET proizvodi-katalog)
  list(APPEND PROIZVODI_PROGRAMS proizvodi-katalog)
  set(PROIZVODI_DESCRIPTION_proizvodi-katalog "Makes, lists, checks and converts product catalogues")
endif()

# `from` (a source file) as `to` in the build tree with CR LF line ends, for Notepad; with BOM
# after them, UTF-8 text starts with a byte-order mark, by which every Notepad since Windows 7
# reads it as UTF-8 rather than in the system's code page.
function(proizvodi_copy_crlf from to)
  file(READ ${PROJECT_SOURCE_DIR}/${from} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  if(ARGV2 STREQUAL "BOM")
    string(ASCII 239 187 191 bom)
    string(PREPEND text "${bom}")
  endif()
  file(WRITE ${PROJECT_BINARY_DIR}/${to} "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${from})
endfunction()

# The version information shown in Explorer under Properties > Details, and the manifest that
# runs the program with the rights of its user, with no compatibility shims up to Windows 11.
# The manifest goes in through the resource script on every toolchain, so the Visual Studio
# linker must not make one of its own.
if(WIN32)
  enable_language(RC)
  foreach(program IN LISTS PROIZVODI_PROGRAMS)
    set(PROGRAM ${program})
    set(PROGRAM_DESCRIPTION "${PROIZVODI_DESCRIPTION_${program}}")
    set(PROGRAM_MANIFEST ${PROJECT_BINARY_DIR}/${program}.exe.manifest)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/program.manifest.in ${PROGRAM_MANIFEST} @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/program.rc.in ${program}.rc @ONLY)
    target_sources(${program} PRIVATE ${PROJECT_BINARY_DIR}/${program}.rc)
    set_property(SOURCE ${PROJECT_BINARY_DIR}/${program}.rc APPEND PROPERTY OBJECT_DEPENDS
                 ${PROGRAM_MANIFEST})
    if(MSVC)
      target_link_options(${program} PRIVATE /MANIFEST:NO)
    endif()
  endforeach()
endif()

# The Windows zip's manuals speak of Windows alone (its paths, cmd, the files of the zip): the
# pages test the register windows, set here.
if(WIN32)
  set(PROIZVODI_MANUAL_WINDOWS 1)
else()
  set(PROIZVODI_MANUAL_WINDOWS 0)
endif()
set(PROIZVODI_MANUALS)
foreach(program IN LISTS PROIZVODI_PROGRAMS)
  if(EXISTS ${PROJECT_SOURCE_DIR}/doc/${program}.1.in)
    configure_file(${PROJECT_SOURCE_DIR}/doc/${program}.1.in ${program}.1 @ONLY)
    list(APPEND PROIZVODI_MANUALS ${program})
  else()
    message(WARNING "${program} has no manual page doc/${program}.1.in")
  endif()
endforeach()

if(NOT PROIZVODI_INSTALL)
  return()
endif()

# Install lines that name no component belong to the programs' package.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME proizvodi)

if(WIN32)
  # One folder: the programs, a README for their users (Croatian, then English), each manual
  # as plain text, the licence, the sample catalogue and the same as a table, and the script
  # that puts the catalogue in C:\cdat. The table is already what izvoz writes (UTF-8 with its
  # mark, CR LF), so it goes in as it is.
  proizvodi_copy_crlf(packaging/README-windows.txt README.txt BOM)
  proizvodi_copy_crlf(LICENSE LICENSE.txt)
  proizvodi_copy_crlf(packaging/setup-cdat.bat setup-cdat.bat)
  install(TARGETS ${PROIZVODI_PROGRAMS} RUNTIME DESTINATION .)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt
                ${PROJECT_BINARY_DIR}/setup-cdat.bat examples/Proizvodi.dat examples/Proizvodi.csv
          DESTINATION .)
  find_program(PROIZVODI_GROFF groff)
  if(PROIZVODI_GROFF)
    set(manuals)
    foreach(program IN LISTS PROIZVODI_MANUALS)
      set(text ${PROJECT_BINARY_DIR}/${program}-manual.txt)
      add_custom_command(OUTPUT ${text}
        COMMAND ${CMAKE_COMMAND} -DGROFF=${PROIZVODI_GROFF} -DIN=${PROJECT_BINARY_DIR}/${program}.1
                -DOUT=${text} -P ${PROJECT_SOURCE_DIR}/packaging/manual-text.cmake
        DEPENDS ${PROJECT_BINARY_DIR}/${program}.1 ${PROJECT_SOURCE_DIR}/packaging/manual-text.cmake
        VERBATIM)
      list(APPEND manuals ${text})
    endforeach()
    add_custom_target(manuals ALL DEPENDS ${manuals})
    install(FILES ${manuals} DESTINATION .)
  else()
    message(WARNING "groff not found: the zip will have no manuals (apt-get install groff-base)")
  endif()
else()
  install(TARGETS ${PROIZVODI_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  foreach(program IN LISTS PROIZVODI_MANUALS)
    install(FILES ${PROJECT_BINARY_DIR}/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
  install(FILES README.md LICENSE examples/Proizvodi.dat doc/saving.md
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # the library's guide in the library package's own documentation folder
  install(FILES doc/library.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libproizvodi-dev
          COMPONENT dev)

  # The module as a library for other programs: the headers under include/proizvodi, the
  # static library, a CMake package (find_package(proizvodi CONFIG), the target
  # proizvodi::products) and a pkg-config file.
  set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/proizvodi)
  install(FILES include/proizvodi/record.h include/proizvodi/products.h include/proizvodi/catalogue_file.h
                include/proizvodi/product_file.h include/proizvodi/process.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/proizvodi COMPONENT dev)
  install(TARGETS products EXPORT proizvodi-targets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  install(EXPORT proizvodi-targets NAMESPACE proizvodi:: FILE proizvodi-targets.cmake
          DESTINATION ${cmake_dir} COMPONENT dev)
  include(CMakePackageConfigHelpers)
  write_basic_package_version_file(proizvodi-config-version.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES packaging/proizvodi-config.cmake
                ${PROJECT_BINARY_DIR}/proizvodi-config-version.cmake
          DESTINATION ${cmake_dir} COMPONENT dev)
  # The prefix is the one installed to, known only then (cmake --install --prefix).
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  else()
    set(PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  endif()
  if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(PC_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
  else()
    set(PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
  endif()
  set(PC_PREFIX "@CMAKE_INSTALL_PREFIX@")
  configure_file(packaging/proizvodi.pc.in proizvodi.pc.in @ONLY)
  install(CODE "configure_file([[${PROJECT_BINARY_DIR}/proizvodi.pc.in]]
                               [[${PROJECT_BINARY_DIR}/proizvodi.pc]] @ONLY)" COMPONENT dev)
  install(FILES ${PROJECT_BINARY_DIR}/proizvodi.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endif()

if(NOT PROJECT_IS_TOP_LEVEL)
  return() # the packages are this project's own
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
# Every file of a package gets the release's time from NEWS, so that two builds of one release
# give the same bytes; SOURCE_DATE_EPOCH in the packer's environment comes first.
include(${PROJECT_SOURCE_DIR}/packaging/release-date.cmake)
set(CPACK_PROIZVODI_SOURCE_DATE_EPOCH ${PROIZVODI_RELEASE_EPOCH})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack-options.cmake)

# The source tarball: what the checkout holds, without its history or any build tree.
string(REGEX REPLACE "([][+.*?()^$|\\\\])" "\\\\\\1" source_dir "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME proizvodi-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES "^${source_dir}/\\.git/" "^${source_dir}/build/"
    "^${source_dir}/compile_commands\\.json$")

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
      CACHE STRING "Maintainer of the Debian packages: name <address>")
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL proizvodi dev)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SOURCE proizvodi)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PROIZVODI_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

  set(CPACK_DEBIAN_PROIZVODI_PACKAGE_NAME proizvodi)
  set(CPACK_DEBIAN_PROIZVODI_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PROIZVODI_PACKAGE_SHLIBDEPS ON)
  # the summary, then the lines as they stand in the package, each under 80 columns
  string(CONCAT CPACK_DEBIAN_PROIZVODI_DESCRIPTION
    "write the report of a shop's product catalogue\n"
    "proizvodi reads a shop's binary product catalogue, C:\\cdat\\Proizvodi.dat,\n"
    "and writes a text report of it, C:\\cdat\\Izvjestaj.txt: a title, column\n"
    "headings, one numbered line per product with its code, name and price, and\n"
    "the number of products. A repeated product code is refused.\n"
    "Its companion, proizvodi-katalog, makes the catalogue from a CSV table a\n"
    "spreadsheet saved and turns it back into one; it also adds a product, and\n"
    "lists and checks a catalogue.\n"
    "On Linux the Windows drive letters are folders of one drives folder: /mnt\n"
    "by default, where WSL mounts them, or the folder named by PROIZVODI_DRIVES.")

  set(CPACK_DEBIAN_DEV_PACKAGE_NAME libproizvodi-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  string(CONCAT CPACK_DEBIAN_DEV_DESCRIPTION
    "product catalogue module of proizvodi (static library)\n"
    "The module that proizvodi reports with, for other programs: it loads a\n"
    "shop's binary product catalogue into a list that refuses repeated codes,\n"
    "saves a list as a catalogue, writes its report and lists it on the console.\n"
    "This package holds the header, the static library, a CMake package\n"
    "(find_package(proizvodi CONFIG), the target proizvodi::products), a\n"
    "pkg-config file and a guide to the module, library.md.")

  # What Debian wants beside a plain install: stripped binaries, compressed manuals and
  # changelog, the copyright file, README.Debian.
  set(CPACK_PROIZVODI_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  set(CPACK_PROIZVODI_CHANGELOG ${PROJECT_BINARY_DIR}/changelog)
  set(CPACK_PROIZVODI_STRIP ${CMAKE_STRIP})
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian-files.cmake)
  include(${PROJECT_SOURCE_DIR}/packaging/changelog.cmake)
endif()

include(CPack)
