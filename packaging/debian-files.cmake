# Run by CPack on the staged files of the Debian package, before it packs them: what Debian's
# policy asks of a package beyond a plain install. The manual, the changelog and the README are
# compressed with gzip -9n (no name or time stamp, so that the same files give the same
# package), and the licence becomes the machine-readable copyright file.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(usr ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${usr}/share/doc/proizvodi)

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

gzip_into(${usr}/share/man/man1/proizvodi.1 ${usr}/share/man/man1/proizvodi.1.gz)
file(REMOVE ${usr}/share/man/man1/proizvodi.1)
gzip_into(${usr}/share/man/man1/proizvodi-katalog.1 ${usr}/share/man/man1/proizvodi-katalog.1.gz)
file(REMOVE ${usr}/share/man/man1/proizvodi-katalog.1)
gzip_into(${CPACK_PROIZVODI_CHANGELOG} ${doc}/changelog.gz)
# documentation over 4 kB is compressed too
gzip_into(${doc}/README.md ${doc}/README.md.gz)
file(REMOVE ${doc}/README.md)

# The licence's own text, after its title and copyright line, as a License paragraph: each
# line indented by one space, an empty line written as " .".
file(READ ${CPACK_PROIZVODI_SOURCE_DIR}/LICENSE licence)
string(FIND "${licence}" "Permission is hereby granted" start)
string(SUBSTRING "${licence}" ${start} -1 licence)
string(STRIP "${licence}" licence)
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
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
