# Run by CPack on the staged files of the Debian packages, before it packs them: what Debian's
# policy asks of a package beyond a plain install. Binaries lose the .comment and .note
# sections a build leaves (as Debian's own packaging strips them); the manuals, the changelog
# and a long README are compressed with gzip -9n (no name or time stamp, so that the same files
# give the same package); each package gets the licence as its machine-readable copyright file.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

# rw-r--r--, whatever the umask of the one who packs
function(set_plain_permissions file)
  file(CHMOD ${file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

function(gzip_into from to)
  execute_process(COMMAND gzip -9nc ${from} OUTPUT_FILE ${to} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${from}: ${failed}")
  endif()
  set_plain_permissions(${to})
endfunction()

function(strip_sections)
  execute_process(COMMAND ${CPACK_PROIZVODI_STRIP} ${ARGN} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${CPACK_PROIZVODI_STRIP} ${ARGN}: ${failed}")
  endif()
endfunction()

# The licence's own text, after its title and copyright line, as a License paragraph: each
# line indented by one space, an empty line written as " .".
file(READ ${CPACK_PROIZVODI_SOURCE_DIR}/LICENSE licence)
string(FIND "${licence}" "Permission is hereby granted" start)
string(SUBSTRING "${licence}" ${start} -1 licence)
string(STRIP "${licence}" licence)
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")

# The staged tree of each package: one folder per component.
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(usr ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX})
  set(doc ${usr}/share/doc/${package})
  foreach(folder ${usr}/share ${usr}/share/doc ${doc})
    if(NOT IS_DIRECTORY ${folder})
      # rwxr-xr-x, as the packer makes its own folders
      file(MAKE_DIRECTORY ${folder})
      file(CHMOD ${folder} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
           GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
  endforeach()

  file(GLOB programs ${usr}/bin/*)
  foreach(program IN LISTS programs)
    strip_sections(--remove-section=.comment --remove-section=.note ${program})
  endforeach()
  file(GLOB_RECURSE archives ${usr}/lib/*.a)
  foreach(archive IN LISTS archives)
    strip_sections(--strip-debug --remove-section=.comment --remove-section=.note
                   --enable-deterministic-archives ${archive})
  endforeach()

  file(GLOB manuals ${usr}/share/man/man1/*.1)
  foreach(manual IN LISTS manuals)
    gzip_into(${manual} ${manual}.gz)
    file(REMOVE ${manual})
  endforeach()
  gzip_into(${CPACK_PROIZVODI_CHANGELOG} ${doc}/changelog.gz)
  # documentation over 4 kB is compressed too
  file(GLOB pages ${doc}/*.md)
  foreach(page IN LISTS pages)
    file(SIZE ${page} size)
    if(size GREATER 4096)
      gzip_into(${page} ${page}.gz)
      file(REMOVE ${page})
    endif()
  endforeach()
  if(component STREQUAL "proizvodi")
    configure_file(${CPACK_PROIZVODI_SOURCE_DIR}/packaging/README.Debian ${doc}/README.Debian
                   COPYONLY)
    set_plain_permissions(${doc}/README.Debian)
  endif()

  file(WRITE ${doc}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: proizvodi

Files: *
Copyright: 2026 The proizvodi authors
License: Expat
 ${licence}
")
  set_plain_permissions(${doc}/copyright)
  file(REMOVE ${doc}/LICENSE)
endforeach()
