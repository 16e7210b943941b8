# The picture archive's benchmark (bench/pictures_bench.cpp). Included from bench/CMakeLists.txt:
#   include(${CMAKE_CURRENT_SOURCE_DIR}/pictures_bench.cmake)
if(NOT TARGET benchmark::benchmark)
  find_package(benchmark REQUIRED)
endif()
add_executable(pictures_bench ${CMAKE_CURRENT_LIST_DIR}/pictures_bench.cpp)
target_link_libraries(pictures_bench PRIVATE morvana_pictures PkgConfig::DEFLATE Qt6::Widgets
                      benchmark::benchmark)
