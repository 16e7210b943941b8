# The backup set beside cp + sync (bench/backup_set_bench.py drives the program and this generator).
add_executable(backup_set_generator ${CMAKE_CURRENT_LIST_DIR}/backup_set_generator.cpp)
target_link_libraries(backup_set_generator PRIVATE morvana_backup morvana_pictures Qt6::Core Qt6::Sql)
