# Run by `cmake --install` and CPack: writes the systemd user service of the daily backup with the
# launcher's absolute path under the prefix of this installation, and installs it with its timer.
# Expects MORVANA_UNITS_SOURCE (packaging/) and MORVANA_UNITS_STAGE (a folder in the build tree).

set(launcher "${CMAKE_INSTALL_PREFIX}/bin/morvana")
if(launcher MATCHES "[\n\r]")
  message(FATAL_ERROR "the install prefix holds a line break: ${CMAKE_INSTALL_PREFIX}")
endif()
# systemd takes no blank or quote in the name of the program it starts, and a prefix may hold them:
# the launcher is handed to /bin/sh as an argument. Its quoting: inside double quotes a backslash
# escapes itself and the quote; $ starts a variable and % a specifier, each written twice for itself.
set(quoted "${launcher}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "$" "$$" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
set(MORVANA_UNIT_EXEC "\"${quoted}\"")

string(MD5 destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(staged "${MORVANA_UNITS_STAGE}/${destination}")
configure_file("${MORVANA_UNITS_SOURCE}/morvana-backup.service.in" "${staged}/morvana-backup.service" @ONLY)
# The user units of every user, or of this user for an installation under ~/.local.
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/systemd/user" TYPE FILE
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     FILES "${staged}/morvana-backup.service" "${MORVANA_UNITS_SOURCE}/morvana-backup.timer")
file(REMOVE_RECURSE "${staged}")
