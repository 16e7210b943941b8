// The restore fuzzer reads backups only: what writing one needs of the database drivers is not
// linked in, and stands here so that a call would end the run at once.

#include "data/SqliteDriver.h"

#include <cstdlib>

QStringList SqliteDriver::SearchKeyStageColumns(const Schema::KeyColumn&)
{
    std::abort();
}
