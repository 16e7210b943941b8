# The cost of a committed save by the SQLite synchronous setting (bench/save_sync_bench.cpp).
# Included from bench/CMakeLists.txt.
if(NOT TARGET benchmark::benchmark)
  find_package(benchmark REQUIRED)
endif()
add_executable(save_sync_bench ${CMAKE_CURRENT_LIST_DIR}/save_sync_bench.cpp)
target_link_libraries(save_sync_bench PRIVATE morvana_customers morvana_data Qt6::Widgets Qt6::Sql
                      benchmark::benchmark)
