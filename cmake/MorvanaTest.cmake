# morvana_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>])
#
# Tests that need the shared helpers list morvana_testutils in LIBS.
# Builds one QtTest program and registers it with CTest. MORVANA_TEST_MAIN (tests/testutils.h)
# gives every run the offscreen platform and a private HOME and XDG folders, so no test sees the
# user's settings, registry store, database or fonts, and tests can run side by side.
function(morvana_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} Qt6::Test)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "MORVANA_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data;MORVANA_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
