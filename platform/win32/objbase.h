#pragma once
// COM basics: IUnknown and the COM start-up and memory functions of win_base.h.

#include "win_types.h"
#include "win_base.h"
#include "unknwn.h"
