# Run by `cmake --install` and CPack: writes the menu entry with the launcher's absolute path under
# the prefix of this installation (known only now, as `--prefix` may differ from the configured one).
# Expects MORVANA_DESKTOP_TEMPLATE and MORVANA_DESKTOP_STAGE (a folder in the build tree).

set(launcher "${CMAKE_INSTALL_PREFIX}/bin/morvana")
if(launcher MATCHES "[\n\r]")
  message(FATAL_ERROR "the install prefix holds a line break: ${CMAKE_INSTALL_PREFIX}")
endif()
# The Exec key's quoting: inside double quotes a backslash escapes " ` $ and itself, and the
# string escapes of the file double every backslash again; % is the field code escape.
set(quoted "${launcher}")
string(REPLACE "\\" "\\\\\\\\" quoted "${quoted}")
string(REPLACE "\"" "\\\\\"" quoted "${quoted}")
string(REPLACE "`" "\\\\`" quoted "${quoted}")
string(REPLACE "$" "\\\\$" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
set(MORVANA_DESKTOP_EXEC "\"${quoted}\"")

# One staging folder per destination: installations into other prefixes may run at the same time.
get_filename_component(name "${MORVANA_DESKTOP_TEMPLATE}" NAME_WLE)
string(MD5 destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(staged "${MORVANA_DESKTOP_STAGE}/${destination}/${name}")
configure_file("${MORVANA_DESKTOP_TEMPLATE}" "${staged}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     FILES "${staged}")
file(REMOVE_RECURSE "${MORVANA_DESKTOP_STAGE}/${destination}")
