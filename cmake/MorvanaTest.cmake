# morvana_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>])
#
# Builds one QtTest program and registers it with CTest under <name>, which is also the name of
# its first source file (test_pictureblob runs test_pictureblob.cpp). The test carries the name of
# its folder as a label (tests/customers/… → "customers", so `ctest -L customers` runs them),
# plus any LABELS given. Every program links the test support library (tests/support), whose
# MORVANA_TEST_MAIN / MORVANA_GUILESS_TEST_MAIN / MORVANA_X11_TEST_MAIN give each run a private
# HOME and XDG folders, so no test sees the user's settings, registry store, database or fonts,
# and tests can run side by side; Qt's own QTEST_*MAIN would run with the real HOME and is refused.
function(morvana_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  list(GET T_SOURCES 0 main_source)
  get_filename_component(main_name ${main_source} NAME_WE)
  if(NOT main_name STREQUAL T_NAME)
    message(FATAL_ERROR "test ${T_NAME}: its first source must be ${T_NAME}.cpp (is ${main_source})")
  endif()
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/${main_source} main_text)
  if(main_text MATCHES "QTEST_(GUILESS_|APPLESS_)?MAIN")
    message(FATAL_ERROR "test ${T_NAME}: use MORVANA_TEST_MAIN, MORVANA_GUILESS_TEST_MAIN or "
                        "MORVANA_X11_TEST_MAIN (tests/support/testutils.h), which run it in a sandbox")
  endif()
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)

  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} morvana_test_support Qt6::Test)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set(labels ${folder} ${T_LABELS})
  list(REMOVE_DUPLICATES labels)
  set_tests_properties(${T_NAME} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${labels}"
    ENVIRONMENT "MORVANA_TEST_DATA=${MORVANA_TEST_DATA_DIR};MORVANA_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
