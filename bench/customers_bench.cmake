# The customer search benchmark (bench/customers_bench.cpp) with its register generator.
# Included from bench/CMakeLists.txt:
#   include(${CMAKE_CURRENT_SOURCE_DIR}/customers_bench.cmake)
if(NOT TARGET benchmark::benchmark)
  find_package(benchmark REQUIRED)
endif()
add_executable(customers_bench
  ${CMAKE_CURRENT_LIST_DIR}/customers_bench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/customers_generator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/customers_generator.h)
target_link_libraries(customers_bench PRIVATE morvana_customers morvana_data Qt6::Widgets Qt6::Sql
                      benchmark::benchmark)
