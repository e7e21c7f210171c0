#pragma once
#include "dialog/Form.h"
