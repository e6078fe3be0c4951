# Install rules and the Debian package (make package, scripts/make-package).
#
# The program finds its default INI file and backup folder beside its own
# file, so it is installed into a folder of its own, /opt/brixa, and
# /usr/bin/BrixaBackup links to it; BrixaRestore, which finds the same INI
# file, lies beside it, and /usr/bin/BrixaRestore links to it. Destinations are relative to the install
# prefix, which is the root of the system ("/") unless one is given.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "/" CACHE PATH "Root of the installed layout" FORCE)
endif()

set(BRIXA_PACKAGE_MAINTAINER "BrixaBackup developers <brixa-backup@brixa.example>" CACHE STRING
    "Maintainer named by the Debian package")

set(brixa_package_source ${CMAKE_SOURCE_DIR}/package)
set(brixa_package_build ${CMAKE_BINARY_DIR}/package-files)
set(brixa_doc_folder usr/share/doc/brixa-backup)

set(brixa_programs BrixaBackup BrixaRestore)
install(TARGETS ${brixa_programs} RUNTIME DESTINATION opt/brixa)
# Absolute links: they lead from one top-level folder into another.
file(MAKE_DIRECTORY ${brixa_package_build})
foreach(program ${brixa_programs})
  file(CREATE_LINK /opt/brixa/${program} ${brixa_package_build}/${program} SYMBOLIC)
  install(FILES ${brixa_package_build}/${program} DESTINATION usr/bin)
endforeach()

install(FILES ${brixa_package_source}/brixa-backup.service ${brixa_package_source}/brixa-backup.timer
        DESTINATION lib/systemd/system)
install(FILES ${brixa_package_source}/brixa-backup.default
        DESTINATION etc/default RENAME brixa-backup)
# The service's backup folder, /var/backups/brixa, is made by the package's
# postinst for the user it creates, and kept with the backups on purge.

# The manual pages and the changelog, compressed as Debian wants them
# (gzip -9n: no name or time stamp, so the same input gives the same bytes).
string(TIMESTAMP BRIXA_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(brixa_compressed)
foreach(page ${brixa_programs})
  configure_file(${CMAKE_SOURCE_DIR}/doc/${page}.1.in ${brixa_package_build}/${page}.1 @ONLY)
  list(APPEND brixa_compressed ${brixa_package_build}/${page}.1)
endforeach()
configure_file(${brixa_package_source}/changelog.in ${brixa_package_build}/changelog @ONLY)
list(APPEND brixa_compressed ${brixa_package_build}/changelog)
foreach(file ${brixa_compressed})
  add_custom_command(OUTPUT ${file}.gz COMMAND gzip -9n -c ${file} > ${file}.gz DEPENDS ${file}
                     VERBATIM)
endforeach()
list(TRANSFORM brixa_compressed APPEND .gz OUTPUT_VARIABLE brixa_compressed_files)
add_custom_target(brixa_package_files ALL DEPENDS ${brixa_compressed_files})
foreach(page ${brixa_programs})
  install(FILES ${brixa_package_build}/${page}.1.gz DESTINATION usr/share/man/man1)
endforeach()
install(FILES ${brixa_package_build}/changelog.gz ${brixa_package_source}/copyright
        DESTINATION ${brixa_doc_folder})
install(FILES ${brixa_package_source}/lintian-overrides
        DESTINATION usr/share/lintian/overrides RENAME brixa-backup)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brixa-backup)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT ${BRIXA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "backup of the Brixa inventory database")
# The long description, below the summary line; CPack indents it and marks
# the empty line as Debian's control file wants.
set(CPACK_PACKAGE_DESCRIPTION
    "BrixaBackup makes one backup of the database of the Brixa inventory
application per run: a consistent copy of its SQLite file, or, for a
MySQL/MariaDB, PostgreSQL, Microsoft SQL Server, Sybase or Firebird
database, a new SQLite file holding the whole application schema and every
row. Backups are named by date and older ones can be rotated.

BrixaRestore checks a backup file: SQLite's integrity check, the
application's tables with their columns and indexes, the rows of each
table and the schema version.

The package installs both programs in /opt/brixa with links in /usr/bin,
the manual pages BrixaBackup(1) and BrixaRestore(1), and a systemd service
and nightly timer that are not enabled.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${BRIXA_PACKAGE_MAINTAINER})
# dpkg-shlibdeps finds what the binary links; SQLite is opened at run time
# but every backup needs it. adduser serves the maintainer scripts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsqlite3-0, adduser")
# The client libraries of the server kinds, opened at run time when a
# database of that kind is backed up.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libpq5, libmariadb3")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libsybdb5, libfbclient2, sqlite3")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${brixa_package_source}/postinst ${brixa_package_source}/prerm
    ${brixa_package_source}/postrm ${brixa_package_source}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
