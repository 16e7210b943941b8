# Backup and restore of a large picture database; bench/backup_bench.sh runs it beside the
# command-line tools.
add_executable(backup_bench backup_bench.cpp)
target_link_libraries(backup_bench PRIVATE morvana_backup Qt6::Core Qt6::Sql benchmark::benchmark)
