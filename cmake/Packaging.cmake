# Installation rules and the Debian package (scripts/package: cpack -G DEB).
#
# The package holds what a desk needs and nothing of the tests: vantor-monitor, vantor-admin,
# the sample config.ini and statements, a desktop entry with its icon, the autostart entry that
# "vantor-admin autostart on" switches on per machine, the manual pages, and the maintainer
# scripts that make the site folder, the program directory of the installed monitor.

set(VANTOR_MAINTAINER "Vantor desk monitor team <desk-monitor@vantor.example>")
set(VANTOR_DATA_DESTINATION ${CMAKE_INSTALL_DATADIR}/${VANTOR_DATA_NAME})
# Where the package puts the data folder, for the texts of the manual pages.
set(VANTOR_DATA_DIR /usr/share/${VANTOR_DATA_NAME})

set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(generated ${PROJECT_BINARY_DIR}/packaging)

# --- the data folder, staged in the build tree where the programs look for it ------------------
file(GLOB_RECURSE sql_files RELATIVE ${PROJECT_SOURCE_DIR}/sql CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/sql/*)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${packaging}/config.ini.sample.in ${PROJECT_SOURCE_DIR}/sql/postgresql/statements.ini)
# The sample: the settings, then the sample statements for a PostgreSQL server.
file(READ ${packaging}/config.ini.sample.in sample_settings)
file(READ ${PROJECT_SOURCE_DIR}/sql/postgresql/statements.ini sample_statements)
file(CONFIGURE OUTPUT ${VANTOR_STAGED_DATA_DIR}/config.ini.sample
    CONTENT "${sample_settings}${sample_statements}" @ONLY)
foreach(file ${sql_files})
    configure_file(${PROJECT_SOURCE_DIR}/sql/${file} ${VANTOR_STAGED_DATA_DIR}/sql/${file} COPYONLY)
endforeach()
configure_file(${packaging}/vantor-monitor-autostart.desktop
    ${VANTOR_STAGED_DATA_DIR}/autostart/vantor-monitor.desktop @ONLY)

# --- files made for the package ---------------------------------------------------------------
configure_file(${packaging}/vantor-monitor.desktop ${generated}/vantor-monitor.desktop @ONLY)
foreach(script postinst postrm)
    configure_file(${packaging}/${script} ${generated}/${script} @ONLY
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
        WORLD_READ WORLD_EXECUTE)
endforeach()
configure_file(${packaging}/changelog.in ${generated}/changelog @ONLY)

# Manual pages and the changelog go in compressed, as Debian wants them (-n: no name and time
# stamp in the archive, so the package is the same at every build).
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(compressed)
foreach(page vantor-monitor vantor-admin)
    configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.1 ${generated}/man/${page}.1 @ONLY)
    list(APPEND compressed ${generated}/man/${page}.1)
endforeach()
list(APPEND compressed ${generated}/changelog)
set(compressed_outputs)
foreach(file ${compressed})
    add_custom_command(OUTPUT ${file}.gz
        COMMAND ${GZIP_EXECUTABLE} -9nc ${file} > ${file}.gz
        DEPENDS ${file}
        VERBATIM)
    list(APPEND compressed_outputs ${file}.gz)
endforeach()
add_custom_target(vantor_package_files ALL DEPENDS ${compressed_outputs})

# --- installation -----------------------------------------------------------------------------
install(TARGETS vantor-monitor vantor-admin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VANTOR_STAGED_DATA_DIR}/config.ini.sample DESTINATION ${VANTOR_DATA_DESTINATION})
install(DIRECTORY ${VANTOR_STAGED_DATA_DIR}/sql ${VANTOR_STAGED_DATA_DIR}/autostart
    DESTINATION ${VANTOR_DATA_DESTINATION})
install(FILES ${generated}/vantor-monitor.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging}/vantor-monitor.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${generated}/man/vantor-monitor.1.gz ${generated}/man/vantor-admin.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging}/copyright ${generated}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${VANTOR_DATA_NAME})

# --- the Debian package -----------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantor-monitor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGE_CONTACT "${VANTOR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desk monitor of an ID-card access-control installation")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VANTOR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The synopsis is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the long description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The operator's window of an access-control installation: it shows every card
swipe at a door reader as it happens, with the person's card data, photo and
a sound, raises an alert for people of a special role, and lets the operator
open the door, keep memos and the white and black lists.
.
Swipes come from the installation's receive service; records are kept in a
database reached over ODBC (PostgreSQL through psqlODBC, or SQLite).  The
package brings vantor-admin, which checks an installation and switches the
monitor's start at logon, and makes the site folder ${VANTOR_SITE_HOME}.")
# The libraries the two programs link come from dpkg-shlibdeps; these are what they load or
# show at run time: the SQLite ODBC driver and its registration, Qt's display plugins, Qt's own
# texts in Chinese (message-box buttons, file dialogs) and a font with Chinese characters;
# addgroup for the maintainer script.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "adduser, libsqliteodbc, odbcinst, qt6-qpa-plugins, qt6-translations-l10n, fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "odbc-postgresql, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${generated}/postinst ${generated}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
