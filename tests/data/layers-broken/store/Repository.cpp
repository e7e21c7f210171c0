#include "store/Repository.h"
#include "store/Ini.h"
