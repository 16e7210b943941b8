#include "shell/Globals.h"

int32_t Flag = 0;
QString old_mobail;
int64_t ID_Customer = 0;
int32_t Flag2 = 0;
int64_t ID_info = 0;
