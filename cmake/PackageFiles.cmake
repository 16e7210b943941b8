# Run by CPack before it stages the package: the files only a system-wide package has.
# - "installed-by-package" in the program folder: the launcher then works in the user's own data
#   folder, and the About window says that updates come from the package;
# - the Debian copyright file and changelog.

set(root "$ENV{DESTDIR}${CPACK_PACKAGING_INSTALL_PREFIX}")
file(WRITE "${root}/lib/morvana/installed-by-package"
     "Installed by the Debian package ${CPACK_PACKAGE_NAME}; updates come from the package.\n")

# A DEP-5 licence text: every line indented by one blank, empty lines written as " .".
function(morvana_licence_text out file)
  file(STRINGS "${file}" lines)
  set(text "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" stripped)
    if(stripped STREQUAL "")
      string(APPEND text " .\n")
    else()
      string(APPEND text " ${line}\n")
    endif()
  endforeach()
  string(REGEX REPLACE "\n$" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(src "${CPACK_MORVANA_SOURCE_DIR}")
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")
set(MORVANA_MAINTAINER "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
set(MORVANA_HOMEPAGE "${CPACK_DEBIAN_PACKAGE_HOMEPAGE}")
morvana_licence_text(MORVANA_OFL_TEXT "${src}/resources/fonts/OFL.txt")
morvana_licence_text(MORVANA_ISC_TEXT "${src}/resources/icons/LICENSE")
configure_file("${src}/packaging/copyright.in" "${doc}/copyright" @ONLY)

# The changelog of a native package ("changelog.gz"): one entry for this version, dated by the
# build (SOURCE_DATE_EPOCH when set).
string(TIMESTAMP now "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${doc}/changelog"
     "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) stable; urgency=medium\n\n"
     "  * Release ${CPACK_PACKAGE_VERSION}.\n\n"
     " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${now}\n")
execute_process(COMMAND gzip -9nf "${doc}/changelog" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip of the Debian changelog failed")
endif()
