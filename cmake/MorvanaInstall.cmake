# Installation, for one user (scripts/install.sh: prefix ~/.local) or system-wide (the .deb).
#
#   <prefix>/lib/morvana/            the program folder: Morvana, Fonts/SRA.ttf, Licences/
#   <prefix>/bin/morvana             the launcher: starts the program in its working folder
#   <prefix>/share/applications/     the menu entry (ir.morvana.Morvana.desktop)
#   <prefix>/share/icons/hicolor/    the icon
#   <prefix>/share/metainfo/         the AppStream description
#   <prefix>/share/systemd/user/     the daily backup's user service and timer (enabled on request)
#
# The program folder is exactly what the self-update replaces (scripts/release.sh packs it).

set(MORVANA_APP_ID ir.morvana.Morvana)
set(MORVANA_PROGRAM_FOLDER lib/morvana)
set(MORVANA_HOMEPAGE https://www.morvana.ir)
set(MORVANA_MAINTAINER "Morvana <support@morvana.ir>")

install(TARGETS Morvana RUNTIME DESTINATION ${MORVANA_PROGRAM_FOLDER})
install(FILES resources/fonts/SRA.ttf DESTINATION ${MORVANA_PROGRAM_FOLDER}/Fonts)
install(FILES resources/fonts/OFL.txt DESTINATION ${MORVANA_PROGRAM_FOLDER}/Licences RENAME SRA-OFL.txt)
install(FILES resources/icons/LICENSE DESTINATION ${MORVANA_PROGRAM_FOLDER}/Licences RENAME icons-ISC.txt)
install(PROGRAMS packaging/morvana DESTINATION bin)
install(FILES packaging/${MORVANA_APP_ID}.svg DESTINATION share/icons/hicolor/scalable/apps)

string(TIMESTAMP MORVANA_RELEASE_DATE "%Y-%m-%d" UTC)
configure_file(packaging/${MORVANA_APP_ID}.metainfo.xml.in
               ${CMAKE_CURRENT_BINARY_DIR}/packaging/${MORVANA_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/${MORVANA_APP_ID}.metainfo.xml DESTINATION share/metainfo)

# The menu entry names the launcher by its absolute path, so it is written at install time.
install(CODE "set(MORVANA_DESKTOP_TEMPLATE \"${PROJECT_SOURCE_DIR}/packaging/${MORVANA_APP_ID}.desktop.in\")
              set(MORVANA_DESKTOP_STAGE \"${CMAKE_CURRENT_BINARY_DIR}/packaging/desktop\")")
install(SCRIPT cmake/InstallDesktopEntry.cmake)
install(CODE "set(MORVANA_UNITS_SOURCE \"${PROJECT_SOURCE_DIR}/packaging\")
              set(MORVANA_UNITS_STAGE \"${CMAKE_CURRENT_BINARY_DIR}/packaging/units\")")
install(SCRIPT cmake/InstallUserUnits.cmake)

# `cpack -G DEB`: a system-wide package under /usr.
set(CPACK_PACKAGE_NAME morvana)
set(CPACK_PACKAGE_VERSION ${MORVANA_VERSION})
set(CPACK_PACKAGE_VENDOR Morvana)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "customer register and picture archive of a photo studio")
set(CPACK_PACKAGE_DESCRIPTION
    "Morvana keeps a photography studio's customers and, for each of them, an
archive of pictures with their Solar Hijri date and a description. It
searches as you type, shows pictures full screen and as a slideshow, exports
them, and backs the whole archive up to one compressed file. Its windows are
in Persian, right to left.
.
The archive lives in an embedded SQLite database per user, or on a
PostgreSQL server shared by several workstations.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MORVANA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${MORVANA_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries the program links come from dpkg-shlibdeps; Qt's plugins are loaded at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, qt6-qpa-plugins, qt6-image-formats-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6sql6-psql, postgresql-client, qt6-translations-l10n")
set(CPACK_MORVANA_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_INSTALL_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageFiles.cmake)
include(CPack)
