#include "store/Ini.h"
#include "store/Repository.h"
