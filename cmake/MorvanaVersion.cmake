# morvana_version_source(<out-var> <version-text> <name>)
#
# Writes <name>.cpp into the current binary folder, defining ProgramVersion() to return
# <version-text>, and stores its path in <out-var>. The text goes into a C++ literal and into a
# Debian version, so only letters, digits and . + ~ - are allowed.
function(morvana_version_source out version name)
  if(NOT version MATCHES "^[0-9A-Za-z][0-9A-Za-z.+~-]*$")
    message(FATAL_ERROR "version text '${version}': use only letters, digits and . + ~ -")
  endif()
  set(MORVANA_VERSION_TEXT "${version}")
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/ProgramVersion.cpp.in ${file} @ONLY)
  set(${out} ${file} PARENT_SCOPE)
endfunction()
