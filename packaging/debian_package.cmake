# The Debian package, built with `cpack -G DEB` from the install rules:
# the dependencies come from the shared libraries the programs link, and
# the maintainer scripts only make systemd see the unit (the administrator
# enables the service).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME recdb)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${RECDB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RECDB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small record database: console client and server")
# The summary above is the synopsis line; this is the long text under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "dbcli reads requests line by line and keeps the last selection of records
in memory, to narrow it and to list it sorted on the console, into a text
file or into an HTML page. dbserver keeps the records in SQLite and serves
clients on the loopback address; it runs as a system service.")
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/deb/conffiles
    ${CMAKE_CURRENT_LIST_DIR}/deb/postinst
    ${CMAKE_CURRENT_LIST_DIR}/deb/prerm
    ${CMAKE_CURRENT_LIST_DIR}/deb/postrm)
include(CPack)
