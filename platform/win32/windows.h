#pragma once
// The subset of the Windows API that this system uses, implemented on Linux.

#include "win_types.h"
#include "win_base.h"
#if __has_include("win_user.h")
#include "win_user.h"
#endif
#if __has_include("win_service.h")
#include "win_service.h"
#endif
