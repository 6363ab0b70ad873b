# Runs at install time, when the prefix is final (cpack installs into /usr
# whatever the build was configured with): lays the service unit and the
# service's settings file where the system looks for them.
#   /usr        -> /lib/systemd/system and /etc
#   any other P -> P/lib/systemd/system and P/etc
# Expects RECDB_PACKAGING_SOURCE_DIR, RECDB_PACKAGING_BINARY_DIR and
# RECDB_SBINDIR (relative to the prefix, or absolute).
set(prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix STREQUAL "/usr")
  set(sysconfdir /etc)
  set(unitdir /lib/systemd/system)
else()
  set(sysconfdir ${prefix}/etc)
  set(unitdir ${prefix}/lib/systemd/system)
endif()
if(IS_ABSOLUTE "${RECDB_SBINDIR}")
  set(CMAKE_INSTALL_FULL_SBINDIR ${RECDB_SBINDIR})
else()
  set(CMAKE_INSTALL_FULL_SBINDIR ${prefix}/${RECDB_SBINDIR})
endif()
set(RECDB_DEFAULTS_FILE ${sysconfdir}/default/dbserver)

set(staged ${RECDB_PACKAGING_BINARY_DIR}/staged)
configure_file(${RECDB_PACKAGING_SOURCE_DIR}/dbserver.service.in ${staged}/dbserver.service @ONLY)
configure_file(${RECDB_PACKAGING_SOURCE_DIR}/dbserver.default ${staged}/dbserver COPYONLY)
file(INSTALL ${staged}/dbserver.service DESTINATION ${unitdir}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# It will hold the password: root only.
file(INSTALL ${staged}/dbserver DESTINATION ${sysconfdir}/default FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
