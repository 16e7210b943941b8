# The pictures window's contact sheet (bench/contact_sheet_bench.cpp): painted after the window
# opens, on an archive of 100,000 picture records. Included from bench/CMakeLists.txt.
if(NOT TARGET benchmark::benchmark)
  find_package(benchmark REQUIRED)
endif()
add_executable(contact_sheet_bench ${CMAKE_CURRENT_LIST_DIR}/contact_sheet_bench.cpp)
target_link_libraries(contact_sheet_bench PRIVATE morvana_pictures Qt6::Widgets benchmark::benchmark)
