# The picture archive's database paths (bench/pictures_db_bench.cpp): saving a picture record,
# showing a stored picture in the preview. Included from bench/CMakeLists.txt.
if(NOT TARGET benchmark::benchmark)
  find_package(benchmark REQUIRED)
endif()
add_executable(pictures_db_bench ${CMAKE_CURRENT_LIST_DIR}/pictures_db_bench.cpp)
target_link_libraries(pictures_db_bench PRIVATE morvana_pictures morvana_backup PkgConfig::DEFLATE Qt6::Widgets
                      benchmark::benchmark)
# One showing in a process of its own, for the peak memory (pictures_db_bench starts it).
add_executable(picture_show_probe ${CMAKE_CURRENT_LIST_DIR}/picture_show_probe.cpp)
target_link_libraries(picture_show_probe PRIVATE morvana_pictures Qt6::Widgets)
add_dependencies(pictures_db_bench picture_show_probe)
